"""The manual page and the shell completion against the option table the program is built with
(the build-time tool zelkor_option_table prints it): every option has its entry in the page,
every zelkor.txt keyword is named under FILES, the page renders without a warning, and the bash
completion offers exactly the table's options."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from zelkor_run import ZELKOR

BUILD = os.path.dirname(os.path.abspath(ZELKOR))
SOURCE = os.environ.get("ZELKOR_SOURCE") or os.path.join(os.path.dirname(__file__), "..", "..")
PAGE = os.path.join(SOURCE, "doc", "zelkor.1")
TABLE_TOOL = os.path.join(BUILD, "zelkor_option_table")
BASH_COMPLETION = os.path.join(BUILD, "completion", "zelkor")
ZSH_COMPLETION = os.path.join(BUILD, "completion", "_zelkor")


def option_table():
    """(options, keywords) as the program's tables list them."""
    out = subprocess.run([TABLE_TOOL, "list"], capture_output=True, check=True, text=True).stdout
    options, keywords = [], []
    for line in out.splitlines():
        kind, name = line.split()[:2]
        (options if kind == "option" else keywords).append(name)
    return options, keywords


def render(page=PAGE):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    return subprocess.run(["man", "--warnings", "-l", page], capture_output=True, env=env, text=True)


def section(text, title):
    """The rendered text of one section: from its heading to the next heading."""
    match = re.search(r"^%s\n(.*?)(?=^[A-Z][A-Z ]+\n)" % re.escape(title), text, re.M | re.S)
    return match.group(1) if match else ""


def page_entries(source):
    """The options of the page's ".It Fl ..." entries, as written: "-a:", "-t", "-decode:base64"."""
    entries = set()
    for line in source.splitlines():
        if line.startswith(".It "):
            entries.update("-" + word for word in re.findall(r"\bFl (\S+)", line))
    return entries


class ManualPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(PAGE) as f:
            cls.source = f.read()
        cls.options, cls.keywords = option_table()

    def test_the_table_is_there(self):
        # A tool that listed nothing would make the checks below pass for any page.
        for word in ("-from:", "-to:", "-a:", "-q", "-config", "-meter:", "-free"):
            self.assertIn(word, self.options)
        self.assertIn("PROXY_HOST", self.keywords)
        self.assertIn("HDR", self.keywords)

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_renders_without_warnings(self):
        r = render()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT",
                        "EXIT STATUS", "EXAMPLES", "SECURITY"):
            self.assertRegex(r.stdout, r"(?m)^%s$" % heading)

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_a_broken_page_does_warn(self):
        # The check above is worth something only if man does report a fault.
        with tempfile.TemporaryDirectory() as work:
            broken = os.path.join(work, "broken.1")
            with open(broken, "w") as f:
                f.write(self.source.replace(".Bl -tag -width Ds\n", ".Bl -tag -width Ds\n.It\n.Xy z\n", 1))
            self.assertNotEqual(render(broken).stderr, "")

    def test_every_option_of_the_table_has_an_entry(self):
        missing = [word for word in self.options if word not in page_entries(self.source)]
        self.assertEqual(missing, [], "options without an entry under OPTIONS in doc/zelkor.1")

    def test_every_entry_is_an_option_of_the_table(self):
        options_part = self.source[self.source.index(".Sh OPTIONS"):self.source.index(".Sh FILES")]
        unknown = sorted(page_entries(options_part) - set(self.options))
        self.assertEqual(unknown, [], "entries under OPTIONS that the program does not accept")

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_every_keyword_is_named_under_files(self):
        files = section(render().stdout, "FILES")
        self.assertIn("zelkor.txt", files)
        missing = [k for k in self.keywords
                   if not re.search(r"(?<![A-Z0-9_-])%s(?![A-Z0-9_-])" % re.escape(k), files)]
        self.assertEqual(missing, [], "zelkor.txt keywords not named under FILES")

    def test_install_puts_the_page_and_the_completion_in_place(self):
        with tempfile.TemporaryDirectory() as prefix:
            r = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            for path in ("bin/zelkor", "share/man/man1/zelkor.1",
                         "share/bash-completion/completions/zelkor",
                         "share/zsh/vendor-completions/_zelkor"):
                self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
            self.assertFalse(os.path.exists(os.path.join(prefix, "bin", "zelkor_option_table")))


class BashCompletion(unittest.TestCase):
    def complete(self, line, cwd=None):
        """What bash's completion of zelkor offers at the end of line (COMPREPLY)."""
        script = ('source "$1"; COMP_LINE="$2"; COMP_POINT=${#COMP_LINE}; '
                  'read -ra COMP_WORDS <<< "$2"; _zelkor; printf "%s\\n" "${COMPREPLY[@]}"')
        r = subprocess.run(["bash", "-c", script, "bash", BASH_COMPLETION, line],
                           capture_output=True, text=True, cwd=cwd, check=True)
        return [word for word in r.stdout.split("\n") if word]

    def test_offers_exactly_the_options_of_the_table(self):
        options, _ = option_table()
        self.assertEqual(sorted(self.complete("zelkor -")), sorted(options))

    def test_completion_cases(self):
        with tempfile.TemporaryDirectory() as work:
            os.mkdir(os.path.join(work, "attachments"))
            for name in ("report.pdf", "body text.txt"):
                open(os.path.join(work, name), "w").close()
            # bash splits at ':', so a reply is what comes after the word's last ':'.
            cases = [
                ("zelkor -fi", ["-file:", "-filter:", "-fingerprint:", "-firewall:", "-first:"]),
                ("zelkor -from:me@example.org -a:rep", ["report.pdf"]),
                ("zelkor -file:bo", ["body text.txt"]),
                ("zelkor -extract:", ["attachments"]),
                ("zelkor -decode:b", ["base64"]),
                ("zelkor -to:yo", []),      # addresses are not guessed
                ("zelkor -mbox:IN", []),    # nor server folders fetched
                ("zelkor -xit", ["-xit"]),
            ]
            for line, expected in cases:
                with self.subTest(line=line):
                    self.assertEqual(sorted(self.complete(line, cwd=work)), sorted(expected))


@unittest.skipUnless(shutil.which("zsh"), "zsh is not installed")
class ZshCompletion(unittest.TestCase):
    """The zsh function with the completion system's calls replaced by stubs that print what
    they were asked (zsh itself then matches the words against what was typed)."""
    STUBS = r"""
compadd() {
    local suffix=' '
    while [[ $1 == -* && $1 != -- ]]; do
        [[ $1 == -S ]] && { suffix=$2; shift; }
        shift
    done
    [[ $1 == -- ]] && shift
    local w
    for w in "$@"; do print -r -- "word $w${suffix:+ space}"; done
}
compset() { [[ $1 == -P ]] && PREFIX=${PREFIX#*:}; }
_files() { print -r -- "files $* after:$PREFIX"; }
"""

    def complete(self, prefix):
        script = self.STUBS + 'source "$1" >/dev/null; PREFIX="$2"; _zelkor'
        r = subprocess.run(["zsh", "-f", "-c", script, "zsh", ZSH_COMPLETION, prefix],
                           capture_output=True, text=True)
        self.assertEqual(r.stderr, "")
        return r.stdout.splitlines()

    def test_options_and_values(self):
        options, _ = option_table()
        offered = self.complete("-fi")
        # A word that takes a value goes on without a blank.
        expected = ["word " + w for w in options if w.endswith(":")] + \
                   ["word %s space" % w for w in options if not w.endswith(":")]
        self.assertEqual(sorted(offered), sorted(expected))
        self.assertEqual(self.complete("-a:rep"), ["files  after:rep"])
        self.assertEqual(self.complete("-file:x"), ["files  after:x"])
        self.assertEqual(self.complete("-extract:at"), ["files -/ after:at"])


if __name__ == "__main__":
    unittest.main()
