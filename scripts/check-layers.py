#!/usr/bin/env python3
# Checks that the includes between the subsystem folders of src/ follow the
# libraries' declared dependencies: a file of a library may include headers
# of its own library, of its DEPS and PRIVATE_DEPS, and of their DEPS in
# turn (PRIVATE_DEPS do not pass on). Some folders are further kept from
# folders their dependencies reach (FORBIDDEN_FOLDERS). Run by the tests;
# prints each offending include as "file:line: ..." and exits 1.
"""Usage: check-layers.py [ROOT]

ROOT is the project folder holding src/ (default: the folder above this
script). The libraries are the holvine_library(NAME ...) calls of the
CMakeLists.txt files under src/; a folder's files belong to the nearest
folder above them (or their own) that declares a library. Where a folder
declares several, a file belongs to the library that lists a source of the
same stem, else to every library of the folder.

A folder named in FORBIDDEN_FOLDERS may not include headers of the folders
listed for it, even when its dependencies reach them; an entry of
FORBIDDEN_EXCEPTIONS lets one include of one file through.

Exit status: 0 when every include is allowed, 1 when some is not or a
dependency names a holvine_ library that no folder declares, 2 on usage
errors (no src/, no library at all).
"""

import os
import posixpath
import re
import sys

KEYWORDS = {"SOURCES", "DEPS", "PRIVATE_DEPS", "WRAPPER"}
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp")
OWN_PREFIX = "holvine_"
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
TOKEN_RE = re.compile(r'"(?:[^"\\]|\\.)*"|[^\s()]+')

# Top folders of src/ that one folder must not include from directly. The
# wrapper forwards to the devices' own operations and to the services
# below: it neither runs device tasks nor speaks a protocol, and it asks a
# device through EndDevice, not through a device base.
FORBIDDEN_FOLDERS = {
    "wrapper": ("tasks", "tessarine", "devicebase"),
}
# (file, included header), both relative to src/: includes let through for
# now, each with the reason it goes away. None today.
FORBIDDEN_EXCEPTIONS = set()


class Library:
    def __init__(self, name, folder, cmake_file, line):
        self.name = name
        self.folder = folder  # relative to src/, "/"-separated
        self.cmake_file = cmake_file
        self.line = line
        self.sources = []  # literal source names
        self.globbed = False  # some source is a variable
        self.deps = []
        self.private_deps = []


def strip_comments(text):
    """CMake text without # comments (outside quoted arguments)."""
    out = []
    for line in text.split("\n"):
        quoted = False
        cut = len(line)
        i = 0
        while i < len(line):
            c = line[i]
            if c == "\\" and quoted:
                i += 2
                continue
            if c == '"':
                quoted = not quoted
            elif c == "#" and not quoted:
                cut = i
                break
            i += 1
        out.append(line[:cut])
    return "\n".join(out)


def library_calls(text):
    """(argument text, line) of each holvine_library(...) call."""
    for match in re.finditer(r"\bholvine_library\s*\(", text):
        depth = 1
        i = match.end()
        while i < len(text) and depth:
            if text[i] == "(":
                depth += 1
            elif text[i] == ")":
                depth -= 1
            i += 1
        yield text[match.end() : i - 1], text.count("\n", 0, match.start()) + 1


def read_libraries(src):
    libraries = {}
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        if "CMakeLists.txt" not in files:
            continue
        cmake_file = os.path.join(folder, "CMakeLists.txt")
        rel = os.path.relpath(folder, src).replace(os.sep, "/")
        with open(cmake_file, encoding="utf-8") as f:
            text = strip_comments(f.read())
        for args, line in library_calls(text):
            tokens = [t.strip('"') for t in TOKEN_RE.findall(args)]
            if not tokens:
                continue
            lib = Library(tokens[0], "" if rel == "." else rel, cmake_file, line)
            section = None
            for token in tokens[1:]:
                if token in KEYWORDS:
                    section = token
                elif section == "SOURCES":
                    base = posixpath.basename(token)
                    if "$" in base:
                        lib.globbed = True  # a variable: a glob or a generated file
                    else:
                        lib.sources.append(base)
                elif section == "DEPS":
                    lib.deps.append(token)
                elif section == "PRIVATE_DEPS":
                    lib.private_deps.append(token)
            libraries[lib.name] = lib
    return libraries


def public_closure(name, libraries, seen):
    if name in seen or name not in libraries:
        return
    seen.add(name)
    for dep in libraries[name].deps:
        public_closure(dep, libraries, seen)


def allowed_sets(libraries):
    allowed = {}
    for name, lib in libraries.items():
        reach = {name}
        for dep in lib.deps + lib.private_deps:
            public_closure(dep, libraries, reach)
        allowed[name] = reach
    return allowed


class Owners:
    """Which libraries a path under src/ belongs to."""

    def __init__(self, libraries):
        self.by_folder = {}
        for lib in libraries.values():
            self.by_folder.setdefault(lib.folder, []).append(lib)

    def owning_folder(self, rel_path):
        folder = posixpath.dirname(rel_path)
        while True:
            if folder in self.by_folder:
                return folder
            if not folder:
                return None
            folder = posixpath.dirname(folder)

    def of(self, rel_path):
        folder = self.owning_folder(rel_path)
        if folder is None:
            return []
        libs = self.by_folder[folder]
        if len(libs) == 1:
            return [libs[0].name]
        stem = posixpath.splitext(posixpath.basename(rel_path))[0]
        named = [l.name for l in libs if any(posixpath.splitext(s)[0] == stem for s in l.sources)]
        if named:
            return named
        globbed = [l.name for l in libs if l.globbed]
        return globbed or [l.name for l in libs]


def resolve(src, file_rel, bracket, target, owners):
    """The include's path relative to src/, or None when it is not ours."""
    if not bracket:
        beside = posixpath.normpath(posixpath.join(posixpath.dirname(file_rel), target))
        if not beside.startswith("../") and os.path.isfile(os.path.join(src, beside)):
            return beside
    path = posixpath.normpath(target)
    if path.startswith("../") or path.startswith("/"):
        return None
    if os.path.isfile(os.path.join(src, path)):
        return path
    # Not there (a generated or misspelt header): still ours when it names a
    # library folder.
    if "/" in path and owners.owning_folder(path):
        return path
    return None


def top_folder(rel_path):
    return rel_path.split("/", 1)[0] if "/" in rel_path else ""


def forbidden(file_rel, included):
    """The folder rule an include breaks, or None."""
    mine = top_folder(file_rel)
    theirs = top_folder(included)
    if theirs == mine or theirs not in FORBIDDEN_FOLDERS.get(mine, ()):
        return None
    if (file_rel, included) in FORBIDDEN_EXCEPTIONS:
        return None
    return f"{mine}/ may not include {theirs}/ directly"


def check(root):
    src = os.path.join(root, "src")
    if not os.path.isdir(src):
        print(f"check-layers: no src/ folder under {root}", file=sys.stderr)
        return 2
    libraries = read_libraries(src)
    if not libraries:
        print(f"check-layers: no holvine_library() under {src}", file=sys.stderr)
        return 2
    problems = []
    for lib in libraries.values():
        for dep in lib.deps + lib.private_deps:
            if dep.startswith(OWN_PREFIX) and dep not in libraries:
                where = os.path.relpath(lib.cmake_file, root)
                problems.append(f"{where}:{lib.line}: {lib.name} depends on unknown library {dep}")
    allowed = allowed_sets(libraries)
    owners = Owners(libraries)

    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for file_name in sorted(files):
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, file_name)
            file_rel = os.path.relpath(path, src).replace(os.sep, "/")
            mine = owners.of(file_rel)
            if not mine:
                continue
            reach = set().union(*(allowed[m] for m in mine))
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, text in enumerate(f, 1):
                    match = INCLUDE_RE.match(text)
                    if not match:
                        continue
                    bracket, target = match.group(1) == "<", match.group(2)
                    included = resolve(src, file_rel, bracket, target, owners)
                    if included is None:
                        continue
                    where = os.path.relpath(path, root).replace(os.sep, "/")
                    quote = f"<{target}>" if bracket else f'"{target}"'
                    rule = forbidden(file_rel, included)
                    if rule:
                        problems.append(f"{where}:{number}: #include {quote}: {rule}")
                        continue
                    theirs = owners.of(included)
                    if not theirs or reach.intersection(theirs):
                        continue
                    problems.append(
                        f"{where}:{number}: #include {quote}: {' '.join(mine)} may not use "
                        f"{' or '.join(theirs)} (not among its declared dependencies)")
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the declared dependencies",
              file=sys.stderr)
        return 1
    return 0


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1] in ("-h", "--help")):
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return check(root)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
