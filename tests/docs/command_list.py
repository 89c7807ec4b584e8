#!/usr/bin/env python3
"""The manual's command list, docs/commands.md, made from the program itself.

The commands are those of the command index (the exported functions of the plug-ins in load order, read from
their ELF dynamic symbol tables by the core's rules, and the commands the core answers itself); each one's syntax
line and sentence are what "<command> HELP" answers in a session in English. A command without a help text is
listed with "no help".

  command_list.py --bin … --plugins … --data … --write docs/commands.md    writes the page
  command_list.py --bin … --plugins … --data … --check docs/commands.md    fails when the page is not what the
                                                                          program answers today
"""
import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "robust"))
from command_sweep import command_index  # noqa: E402  (the same index the sweeps use)

MARK = "@@command %d@@"
NO_HELP = re.compile(r"^\S+: this command has no help")
# An export the console does not know as a command: the core calls it itself.
NOT_TYPED = re.compile(r"^Unknown command: ")
CALLED_BY_THE_CORE = {
    "plotextras": "a drawing option that the print run calls for objects that carry it; not typed at the console",
    "nulltablet": "the start of the digitiser driver, which the core calls; not typed at the console",
    "webgate": "a callback of the XML parser of the observation service; not typed at the console",
}

HEAD = """# Commands

Every command of the system, with its syntax line and what it does, by the library that holds it. The console
gives the same: `<command> HELP` shows a command's help, and `help <word>` lists the commands whose names contain
the word, with their syntax lines. Every command has a help text; the pages of the manual (see [the manual's
contents](README.md)) say more of what each does.

This page is made from the program (`tests/docs/command_list.py --write docs/commands.md` after a build) and a
test fails when it differs from what the program answers, so it cannot fall behind the code.
"""


def help_answers(args, names):
    """What "<name> HELP" answers for each name, in one session on a new work file."""
    with tempfile.TemporaryDirectory(prefix="tervalo-commands-") as folder:
        env = dict(os.environ)
        env.update({"TERVALO_PLUGINS": args.plugins, "TERVALO_DATA": args.data, "HOME": folder,
                    "XDG_CONFIG_HOME": os.path.join(folder, "config"), "XDG_CACHE_HOME": os.path.join(folder, "cache"),
                    "TMPDIR": folder, "LC_ALL": "C.UTF-8"})
        script = "".join("%s HELP\nEcho %s\n" % (n, MARK % i) for i, n in enumerate(names)) + "ExitWithoutSave\nj\n"
        p = subprocess.run([args.bin, os.path.join(folder, "commands.wfl"), "LANGUAGE/EN"], cwd=folder, env=env,
                           input=script.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    out = p.stdout.decode(errors="replace")
    answers = {}
    at = 0
    for i, n in enumerate(names):
        end = out.find(MARK % i, at)
        if end < 0:
            raise SystemExit("no answer to %s HELP:\n%s\n%s" % (n, out[-2000:], p.stderr.decode(errors="replace")[-2000:]))
        # Echo writes its marker after a space; a help text without a line break at its end shares its line.
        answers[n] = out[at:end].rstrip(" ").strip("\n")
        at = end + len(MARK % i)
    return answers


def entry(name, answer, lib=None):
    """The list line of one command: its syntax and sentence, or "no help"."""
    if NOT_TYPED.match(answer) and lib in CALLED_BY_THE_CORE:
        return "- **%s**: %s." % (name, CALLED_BY_THE_CORE[lib])
    if not answer.strip() or NO_HELP.match(answer):
        return "- **%s**: no help" % name
    lines = [l.strip() for l in answer.split("\n") if l.strip()]
    # A text shared by several commands shows each one's syntax at the head of a line of its own.
    own = [k for k, l in enumerate(lines) if re.match(r"%s(?![\w$.@])" % re.escape(name), l)]
    if own and not re.search(r"(?<![\w$.@|])%s(?![\w$.@])" % re.escape(name), lines[0]):
        lines = lines[own[0]:]
    first = lines[0]
    colon = first.find(": ")
    if colon >= 0:
        syntax, sentence = first[:colon], first[colon + 2:]
    else:
        syntax, sentence = first, lines[1] if len(lines) > 1 else ""
    syntax = syntax.rstrip(":").strip()
    sentence = sentence.strip()
    if sentence and sentence[0].islower():
        sentence = sentence[0].upper() + sentence[1:]
    if sentence and not sentence.endswith((".", "!", "?", ")", ":")):
        sentence += "."
    return "- **%s** `%s`%s" % (name, syntax.replace("`", "'"), (": " + sentence) if sentence else "")


def page(args):
    commands = command_index(args.plugins.split(":"), args.data)
    names = [n for n, _ in commands]
    answers = help_answers(args, names)
    out = [HEAD]
    libraries = []
    for _, lib in commands:
        if lib not in libraries:
            libraries.append(lib)
    for lib in libraries:
        mine = sorted((n for n, l in commands if l == lib), key=str.lower)
        called = [n for n in mine if NOT_TYPED.match(answers[n]) and lib in CALLED_BY_THE_CORE]
        typed = [n for n in mine if n not in called]
        helped = sum(1 for n in typed if answers[n].strip() and not NO_HELP.match(answers[n]))
        head = "## %s\n\n%d commands, %d with help" % (lib, len(typed), helped)
        if called:
            head += "; %d exports the core calls itself" % len(called)
        out.append(head + ".\n")
        out.extend(entry(n, answers[n], lib) for n in mine)
        out.append("")
    return "\n".join(out).rstrip("\n") + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--data", required=True)
    what = ap.add_mutually_exclusive_group(required=True)
    what.add_argument("--write")
    what.add_argument("--check")
    args = ap.parse_args()
    args.bin, args.data = os.path.abspath(args.bin), os.path.abspath(args.data)
    args.plugins = ":".join(os.path.abspath(p) for p in args.plugins.split(":"))
    text = page(args)
    if args.write:
        with open(args.write, "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    with open(args.check, encoding="utf-8") as f:
        kept = f.read()
    # Every command answers HELP with its syntax and what it does: a newcomer's first question has an answer.
    helpless = re.findall(r"^- \*\*(.+?)\*\*(?:: no help| `Unknown command`.*)$", text, re.M)
    if helpless:
        print("%d commands answer HELP without help: %s" % (len(helpless), ", ".join(helpless)))
        return 1
    if kept == text:
        return 0
    sys.stdout.writelines(difflib.unified_diff(kept.splitlines(True), text.splitlines(True), args.check, "the program",
                                               n=1))
    print("\n%s is not what the program answers: run tests/docs/command_list.py --write %s" % (args.check, args.check))
    return 1


if __name__ == "__main__":
    sys.exit(main())
