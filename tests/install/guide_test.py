#!/usr/bin/env python3
"""Runs the shell blocks of docs/guide.md as written, in order.

    tests/install/guide_test.py SOURCE_DIR [--show]

The blocks run in a copy of the committed source tree (git HEAD), each in a fresh `bash -e -o pipefail` whose
working directory is the copy and whose HOME is a scratch directory, so
that "$HOME/brisko" and the build folders of the guide are made there and
removed afterwards. A block fenced as ```sh runs; a block fenced as
```output right after it is the text the run must print (standard output
and standard error together). Every other block is only read.

--show prints each block's output instead of comparing it, to write the
guide with. Without a git work tree the script skips (status 77).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^```([^\n`]*)\n(.*?)^```\n", re.M | re.S)
BLOCK_TIME_LIMIT = 900  # seconds; the first block builds the library
SKIPPED = 77  # the exit status that CTest counts as a skipped test


def blocks(text):
    """The (command, expected output or None, line) of each sh block."""
    found = [(m.group(1), m.group(2), text.count("\n", 0, m.start()) + 1,
              m.start(), m.end()) for m in BLOCK.finditer(text)]
    result = []
    for i, (kind, body, line, _, end) in enumerate(found):
        if kind != "sh":
            continue
        expected = None
        if i + 1 < len(found):
            next_kind, next_body, _, next_start, _ = found[i + 1]
            if next_kind == "output" and text[end:next_start].strip() == "":
                expected = next_body
        result.append((body, expected, line))
    return result


def copy_tree(source, target):
    """The committed tree of `source` (HEAD) into `target`."""
    archive = subprocess.run(["git", "-C", source, "archive", "HEAD"],
                             capture_output=True, check=True).stdout
    subprocess.run(["tar", "-x", "-C", target], input=archive, check=True)


def isolate():
    """Re-runs this script in a private mount namespace, when root.

    The guide's tools log their usage in the background: to syslog, and
    with a marker directory under /tmp. In the namespace /tmp is a fresh
    tmpfs and the syslog sockets are hidden, so running the guide never
    touches the machine's own syslog or markers.
    """
    if (os.geteuid() != 0 or os.environ.get("BRISKO_GUIDE_ISOLATED") == "1"
            or shutil.which("unshare") is None):
        return
    # A checkout below /tmp stays visible: its first-level directory there
    # is opened before the tmpfs covers it and bound back in place.
    keep = ""
    for path in (os.path.realpath(sys.argv[1]), os.path.realpath(__file__)):
        if path.startswith("/tmp/"):
            keep = "/tmp/" + path[len("/tmp/"):].split("/")[0]
            break
    prologue = ('keep="$1"; shift; '
                'if [ -n "$keep" ]; then exec 3<"$keep"; fi; '
                "mount -t tmpfs tmpfs /tmp && "
                'if [ -n "$keep" ]; then mkdir -p "$keep" && '
                'mount --no-canonicalize --bind /proc/self/fd/3 "$keep" && exec 3<&-; fi && '
                "for s in /dev/log /var/run/syslog; do "
                "if [ -e \"$s\" ]; then mount --bind /dev/null \"$s\"; fi; done && "
                "exec \"$@\"")
    env = dict(os.environ, BRISKO_GUIDE_ISOLATED="1")
    os.execvpe("unshare", ["unshare", "--mount", "--propagation", "private",
                           "sh", "-c", prologue, "sh", keep, sys.executable]
               + sys.argv, env)


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[2:] not in ([], ["--show"]):
        sys.exit(__doc__)
    isolate()
    source = os.path.abspath(sys.argv[1])
    show = sys.argv[2:] == ["--show"]
    with open(os.path.join(source, "docs", "guide.md")) as f:
        guide = f.read()
    work = tempfile.mkdtemp(prefix="brisko-guide.", dir="/var/tmp")
    passed = failed = 0
    try:
        tree = os.path.join(work, "src")
        home = os.path.join(work, "home")
        os.makedirs(home)
        os.makedirs(tree)
        try:
            copy_tree(source, tree)
        except (OSError, subprocess.CalledProcessError) as e:
            print(f"skipped: {source} is not a git work tree ({e})")
            return SKIPPED
        env = dict(os.environ, HOME=home)
        for command, expected, line in blocks(guide):
            try:
                run = subprocess.run(
                    ["bash", "-e", "-o", "pipefail", "-c", command], cwd=tree,
                    env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT, timeout=BLOCK_TIME_LIMIT)
                output, status = run.stdout.decode(errors="replace"), run.returncode
            except subprocess.TimeoutExpired as e:
                output = (e.stdout or b"").decode(errors="replace")
                status = "timed out"
            if show:
                print(f"---- docs/guide.md:{line} (status {status})\n{output}",
                      end="")
            if status != 0:
                print(f"FAIL docs/guide.md:{line}: status {status}\n{command}"
                      f"{output}", file=sys.stderr)
                failed += 1
            elif expected is not None and output != expected and not show:
                print(f"FAIL docs/guide.md:{line}: printed\n{output}"
                      f"---- instead of\n{expected}", file=sys.stderr)
                failed += 1
            else:
                passed += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
