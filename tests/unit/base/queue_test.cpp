/*
 * Checks the order in which a list gives its values back, and what becomes of cursors and values
 * when nodes go. The Pop calls take values out, while a cursor reads them in place and keeps its
 * own position.
 */
#include "base/queue.h"

#include <gtest/gtest.h>

#include <memory>

TEST(Queue, PopFirstKeepsOrderPopLastReverses) {
    StrList list;
    for (const char* v : {"a", "b", "c"}) list.Push(v);
    EXPECT_EQ(list.Count(), 3);
    Str out;
    std::string seen;
    while (list.PopFirst(out)) seen += out.text();
    EXPECT_EQ(seen, "abc");
    // A drained list answers 0 and can be filled again, as the next lines do.
    EXPECT_EQ(list.PopFirst(out), 0);

    for (const char* v : {"a", "b", "c"}) list.Push(v);
    seen.clear();
    while (list.PopLast(out)) seen += out.text();
    EXPECT_EQ(seen, "cba");
    EXPECT_EQ(list.DropFirst(), 0);
}

TEST(Queue, CursorWalksAndStartsOver) {
    StrList empty;
    ListCursor<Str> none(empty);
    Str v;
    EXPECT_EQ(none.First(v), 0);
    EXPECT_EQ(none.Next(v), 0);

    StrList list;
    list.Push("x");
    list.Push("y");
    ListCursor<Str> cursor(list);
    ASSERT_EQ(cursor.Next(v), 1);  // from nowhere it starts at the oldest
    EXPECT_EQ(v, "x");
    ASSERT_EQ(cursor.Next(v), 1);
    EXPECT_EQ(v, "y");
    EXPECT_EQ(cursor.Next(v), 0);
    ASSERT_EQ(cursor.Next(v), 1);  // and over again after the end
    EXPECT_EQ(v, "x");
    EXPECT_EQ(list.Count(), 2);  // walking changes nothing
}

TEST(Queue, CursorSurvivesRemovalOfItsNode) {
    StrList list;
    list.Push("a");
    list.Push("b");
    ListCursor<Str> cursor(list);
    Str v;
    cursor.First(v);
    // Next must go on to "b" without reading the removed node, so a caller may drop values while
    // walking.
    list.DropFirst();  // the node the cursor stood on
    ASSERT_EQ(cursor.Next(v), 1);
    EXPECT_EQ(v, "b");
}

TEST(Queue, ClearingReleasesStrValuesButNotPointees) {
    Str shared("kept");
    {
        StrList list;
        list.Push(shared);
        // The list holds a second handle to the same characters, so clearing it gives up that
        // handle only and the outer one stays readable.
        for (const Str& held : list) EXPECT_TRUE(held.sharesWith(shared));  // pushing shares
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
    }
    EXPECT_EQ(shared, "kept");

    auto owned = std::make_unique<int>(7);
    Queue<int*> pointers;
    pointers.Push(owned.get());
    pointers.Clear();
    EXPECT_EQ(*owned, 7);  // the list never owned it
}

TEST(Queue, CursorListRewinds) {
    CursorList<Str> list;
    list.Push("1");
    list.Push("2");
    Str v;
    list.Next(v);
    list.Next(v);
    EXPECT_EQ(v, "2");
    list.Rewind();
    list.Next(v);
    EXPECT_EQ(v, "1");
}
