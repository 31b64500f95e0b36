#!/usr/bin/python3
# Every message README.md, SECURITY.md and the manual page quote is one the
# tool gives: a row of the suite asserts it. A quoted message is a code span
# (in the manual page, a bold line or a quotation between \(lq and \(rq)
# that starts as the tool's messages do: "pixremap: ", "cannot ", "the ",
# or a capital and a small letter, as the system's and the decoder's
# reasons do ("No such file or directory", "Corrupt JPEG"), and that has
# more than one word. Each must be a string the tests expect (tests/*.cpp),
# where IMAGE, FILE, REASON, N, M, "..." and a quoted name stand for
# anything, as what a test works out ("%s", a name joined with "+") does.
# A message worded anew in the code, or one that drifts in a document,
# fails here.
#
#     /usr/bin/python3 tests/documents_test.py SOURCE_DIR
import ast
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])


def code_spans(markdown):
    """The text of each `code span`, its line breaks as spaces."""
    return [' '.join(span.split()) for span in re.findall(r'`([^`]+)`', markdown)]


def manual_quotes(roff):
    """The bold lines (.B, .BI with its italic words as placeholders) and
    the \\(lq...\\(rq quotations of a manual page, as plain text."""
    quotes = []
    for line in roff.splitlines():
        if line.startswith(('.B ', '.BI ')):
            words = re.findall(r'"([^"]*)"|(\S+)', line.split(' ', 1)[1])
            parts = [quoted or bare for quoted, bare in words]
            if line.startswith('.BI '):  # bold and italic by turns
                parts = [p if i % 2 == 0 else 'REASON' for i, p in enumerate(parts)]
            quotes.append(''.join(parts))
    text = ' '.join(roff.split())
    quotes += re.findall(r'\\\(lq(.*?)\\\(rq', text)
    return [q.replace('\\-', '-') for q in quotes]


def is_message(text):
    return (' ' in text and
            (text.startswith(('pixremap: ', 'cannot ', 'the ')) or re.match(r'[A-Z][a-z]', text) is not None))


def pattern(message):
    """A message as a regular expression: its placeholders match anything."""
    placeholder = r"'[^']*'|\.\.\.|\b(?:IMAGE|FILE|REASON|N|M)\b"
    pieces = re.split(placeholder, message)
    return re.compile('.+?'.join(re.escape(piece) for piece in pieces))


# The tokens of C++ that matter here: comments (skipped), string and
# character literals, names, numbers, and single characters.
token = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'|\w+|\S', re.S)
ANYTHING = None  # a part of an expected string that the test works out


def expected_strings():
    """The strings the tests' C++ sources expect, each a list of literal
    text and ANYTHING: a run of string literals, adjacent or joined by "+"
    with other operands (a name, a call), whose values stand for anything,
    as "%s" does."""
    expected = []
    for source in sorted((root / 'tests').glob('*.cpp')):
        tokens = [t for t in token.findall(source.read_text()) if not t.startswith(('//', '/*'))]
        at = 0
        while at < len(tokens):
            if not tokens[at].startswith('"') or (at > 0 and tokens[at - 1] == '+'):
                at += 1
                continue
            parts = []
            while at < len(tokens):
                if tokens[at].startswith('"'):
                    parts += re.split('(%s)', ast.literal_eval(tokens[at]))
                    at += 1
                elif tokens[at] == '+' and at + 1 < len(tokens):
                    at += 1
                    if not tokens[at].startswith('"'):
                        at = past_operand(tokens, at)
                        parts.append(ANYTHING)
                else:
                    break
            expected.append([ANYTHING if p == '%s' else p for p in parts if p != ''])
    return expected


def past_operand(tokens, at):
    """Where the operand that starts at `at` ends: at a "+", ",", ";" or a
    closing bracket outside its own brackets."""
    depth = 0
    while at < len(tokens):
        t = tokens[at]
        if depth == 0 and t in ('+', ',', ';', ')', ']', '}'):
            return at
        depth += t in ('(', '[', '{')
        depth -= t in (')', ']', '}')
        at += 1
    return at


def asserted(message, expected):
    """Whether a quoted message is an expected string: the message, its
    placeholders matching anything, found in it; or the expected string,
    what it works out matching anything, the whole message (where it
    starts with ten letters of its own)."""
    text = ''.join('\0' if p is ANYTHING else p for p in expected).rstrip('\n')
    if pattern(message).search(text):
        return True
    if not expected or expected[0] is ANYTHING or len(expected[0]) < 10:
        return False
    whole = '.+'.join(re.escape(p) for p in text.split('\0'))
    return re.fullmatch(whole, message) is not None


quoted = []
for name in ('README.md', 'SECURITY.md'):
    quoted += [(name, span) for span in code_spans((root / name).read_text()) if is_message(span)]
quoted += [('doc/pixremap.1', q) for q in manual_quotes((root / 'doc/pixremap.1').read_text()) if is_message(q)]

expected = expected_strings()
missing = [(name, message) for name, message in quoted if not any(asserted(message, e) for e in expected)]
for name, message in missing:
    print(f'{name}: "{message}" is asserted by no test: is it a message the tool gives?')
print(f'{len(quoted) - len(missing)} of {len(quoted)} quoted messages are asserted by the tests')
sys.exit(1 if missing else 0)
