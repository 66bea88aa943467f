// The interface labels: defaults, STRING_ lines, the longer-key-first rule and look-up by key.
// Reading them through zelkor.txt is covered with the configuration reader's tests.
#include "interface_strings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "run_settings.h"

namespace {

// One expected row: the label's id, the key that selects it in a STRING_ line, and the text it
// shows until such a line replaces it.
struct DefaultLabel {
    UiString id;
    const char* key;
    const char* text;
};

// The tests go through these rows and ask for each label by id or key, so their order carries no
// meaning. A label added to the enumeration needs a row here too, or the size check in the first
// test stops. The default text need not resemble the key: STRING_ReceiptTo shows
// "Disposition-Notification-To".
const std::vector<DefaultLabel> kDefaults = {
    {UiString::Size, "STRING_Size", "Size"},
    {UiString::Folder, "STRING_Folder", "<== Folder"},
    {UiString::Moveto, "STRING_Moveto", "Move to ==>"},
    {UiString::Delete, "STRING_Delete", "Delete"},
    {UiString::UnDelete, "STRING_UnDelete", "Undelete"},
    {UiString::Forward, "STRING_Forward", "Forward..."},
    {UiString::Reply, "STRING_Reply", "Reply..."},
    {UiString::Newsgroup, "STRING_Newsgroup", "Newsgroup?"},
    {UiString::Trace, "STRING_Trace", "Trace?"},
    {UiString::Send, "STRING_Send", "Send"},
    {UiString::View, "STRING_View", "View..."},
    {UiString::Create, "STRING_Create", "Create ==>"},
    {UiString::Compose, "STRING_Compose", "Compose..."},
    {UiString::Purge, "STRING_Purge", "Purge"},
    {UiString::Logout, "STRING_Logout", "Logout"},
    {UiString::Date, "STRING_Date", "Date"},
    {UiString::From, "STRING_From", "From"},
    {UiString::Replyto, "STRING_Replyto", "Reply-To"},
    {UiString::Bcc, "STRING_Bcc", "Bcc"},
    {UiString::Cc, "STRING_Cc", "Cc"},
    {UiString::To, "STRING_To", "To"},
    {UiString::Importance, "STRING_Importance", "Importance"},
    {UiString::Sensitivity, "STRING_Sensitivity", "Sensitivity"},
    {UiString::Organization, "STRING_Organization", "Organization"},
    {UiString::ReceiptTo, "STRING_ReceiptTo", "Disposition-Notification-To"},
    {UiString::Subject, "STRING_Subject", "Subject"},
    {UiString::Wrote, "STRING_Wrote", "Wrote:"},
    {UiString::Thereare, "STRING_Thereare", "There are"},
    {UiString::Messageswaiting, "STRING_Messageswaiting", "messages waiting"},
    {UiString::Deletemessage, "STRING_Deletemessage", "Deleted message #"},
    {UiString::UnDeletemessage, "STRING_UnDeletemessage", "Undeleted message #"},
    {UiString::Inlineattachment, "STRING_Inlineattachment", "Inline attachment?"},
};

// The labels are state shared by the whole process, not members of this fixture. They are reset
// before and after each test so that a replaced label can't leak into another test of the same
// binary, whatever order the tests run in.
class InterfaceStringsTest : public ::testing::Test {
protected:
    void SetUp() override { resetInterfaceStrings(); }
    void TearDown() override { resetInterfaceStrings(); }

    // Every label except `changed` still shows its default.
    static void expectOthersAtDefault(UiString changed) {
        for (const DefaultLabel& d : kDefaults) {
            if (d.id == changed) continue;
            EXPECT_EQ(uiString(d.id), d.text) << d.key;
        }
    }
};

TEST_F(InterfaceStringsTest, EveryLabelStartsWithItsDefaultAndIsFoundByItsKey) {
    // The loop checks just the rows listed above, so a label without a row would go unnoticed if
    // the counts were not compared first.
    ASSERT_EQ(kDefaults.size(), kUiStringCount);
    for (const DefaultLabel& d : kDefaults) {
        SCOPED_TRACE(d.key);
        EXPECT_EQ(uiString(d.id), d.text);
        EXPECT_EQ(uiStringKey(d.id), d.key);
        // Addresses are compared, not texts: the look-up by key must give the very object that the
        // look-up by id gives, not a copy that happens to read the same.
        EXPECT_EQ(&interfaceString(d.key), &uiString(d.id));
        std::string lower = d.key;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char may hold.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(&interfaceString(lower), &uiString(d.id));
    }
}

// Look-up wants the whole key. "STRING_Sen" is too short and "STRING_Sendx" too long, so both
// miss, although a line that begins with "STRING_Sendnow" is taken for STRING_Send when it is
// loaded.
TEST_F(InterfaceStringsTest, LookUpOfAnUnknownKeyGivesTheEmptyText) {
    for (const char* name : {"", "STRING_", "STRING_Sen", "STRING_Sendx", "Send", "STRING_Nothing"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(interfaceString(name).empty());
        // Even a miss gives a pointer that can be read as a C string, so a caller need not test
        // for null.
        EXPECT_NE(interfaceString(name).text(), nullptr);
    }
}

// A configuration line, the one label it must change, and that label's text afterwards.
struct LoadCase {
    std::string line;
    UiString label;
    std::string expected;
};

TEST_F(InterfaceStringsTest, StringLinesReplaceExactlyOneLabel) {
    // Blanks or a tab between key and value are dropped, while blanks inside the value stay:
    // "STRING_SEND\tLos geht's" gives "Los geht's". Backslash sequences are not decoded, so the
    // value with \n in it keeps a backslash and an n.
    const std::vector<LoadCase> cases = {
        {"STRING_Send Go", UiString::Send, "Go"},
        {"string_send Go", UiString::Send, "Go"},
        {"STRING_SEND\tLos geht's", UiString::Send, "Los geht's"},
        // A key that another key begins with: the longer key wins when the line has it.
        {"STRING_Replyto Antwort-An", UiString::Replyto, "Antwort-An"},
        {"STRING_Reply Antworten...", UiString::Reply, "Antworten..."},
        {"STRING_Deletemessage Geloescht #", UiString::Deletemessage, "Geloescht #"},
        {"STRING_Delete Loeschen", UiString::Delete, "Loeschen"},
        {"STRING_UnDeletemessage Restored #", UiString::UnDeletemessage, "Restored #"},
        {"STRING_undelete Restore", UiString::UnDelete, "Restore"},
        // Any line that begins with a key is that key's line.
        {"STRING_Sendnow Go", UiString::Send, "Go"},
        // Nothing after the key: the empty text.
        {"STRING_To", UiString::To, ""},
        {"STRING_To   ", UiString::To, ""},
        // Taken as it is: quotes and trailing blanks stay; the value ends at CR.
        {"STRING_Subject \"Betreff\"", UiString::Subject, "\"Betreff\""},
        {"STRING_Wrote   schrieb:  ", UiString::Wrote, "schrieb:  "},
        {"STRING_Size Groesse\r", UiString::Size, "Groesse"},
        {"STRING_Inlineattachment a \\n b", UiString::Inlineattachment, "a \\n b"},
        // At most 255 characters.
        {"STRING_Cc " + std::string(300, 'c'), UiString::Cc, std::string(255, 'c')},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from the defaults; otherwise the label changed by the case before would
        // fail the check of the others.
        resetInterfaceStrings();
        EXPECT_EQ(loadInterfaceString(c.line), 1);
        EXPECT_EQ(uiString(c.label), c.expected);
        // This catches a line credited to the wrong key. If "STRING_Replyto Antwort-An" were
        // matched by the shorter STRING_Reply, the Reply label would change and Replyto would
        // still read "Reply-To".
        expectOthersAtDefault(c.label);
    }
}

// A key counts only at the very first character, so a leading blank or # is enough to have the
// line refused. The result 0 tells the caller that the line was not a label line.
TEST_F(InterfaceStringsTest, OtherLinesAreNotTakenAndChangeNothing) {
    for (const char* line : {"", "SUBJECT hello", "STRING_", "STRING_Sen x", "STRING_Unknown x",
                             " STRING_Send x", "#STRING_Send x", "STRIN_Send x"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(loadInterfaceString(line), 0);
        for (const DefaultLabel& d : kDefaults) EXPECT_EQ(uiString(d.id), d.text) << d.key;
    }
}

TEST_F(InterfaceStringsTest, ALaterLineOverridesAndTheTextOutlivesTheRunSettings) {
    EXPECT_EQ(loadInterfaceString("STRING_Send first"), 1);
    EXPECT_EQ(loadInterfaceString("STRING_Send second"), 1);
    // The labels live outside the RunSettings record, so resetting one leaves them alone; only
    // resetInterfaceStrings brings the default back, as the last step shows.
    RunSettings next;
    resetSettings(next);  // a new run cycle keeps the labels
    EXPECT_EQ(uiString(UiString::Send), "second");
    EXPECT_EQ(interfaceString("STRING_Send"), "second");

    resetInterfaceStrings();
    EXPECT_EQ(uiString(UiString::Send), "Send");
}

}  // namespace
