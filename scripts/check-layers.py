#!/usr/bin/env python3
# Checks the layering of src/, run by the tests:
# - the includes between the subsystem folders follow the libraries'
#   declared dependencies: a file of a library may include headers of its
#   own library, of its DEPS and PRIVATE_DEPS, and of their DEPS in turn
#   (PRIVATE_DEPS do not pass on); some folders are further kept from
#   folders their dependencies reach (FORBIDDEN_FOLDERS);
# - no include cycle: a header and the source of the same stem in its
#   folder are one unit, and no unit reaches itself through includes;
# - every writable process-wide object (a variable at namespace scope, a
#   static data member, a function-local static that is not const) is in
#   PROCESS_WIDE with the reason it is one.
# Prints each problem as "file:line: ..." and exits 1.
"""Usage: check-layers.py [--order] [ROOT]

--order prints the libraries in layer order (each after everything it
depends on), one a line with its dependencies, and checks nothing.

ROOT is the project folder holding src/ (default: the folder above this
script). The libraries are the holvine_library(NAME ...) calls of the
CMakeLists.txt files under src/; a folder's files belong to the nearest
folder above them (or their own) that declares a library. Where a folder
declares several, a file belongs to the library that lists a source of the
same stem, else to every library of the folder.

A folder named in FORBIDDEN_FOLDERS may not include headers of the folders
listed for it, even when its dependencies reach them; an entry of
FORBIDDEN_EXCEPTIONS lets one include of one file through.

Exit status: 0 when every include is allowed, no cycle is found and every
writable process-wide object is listed; 1 when some include is not
allowed, a dependency names a holvine_ library that no folder declares, a
cycle is found, or a writable process-wide object is not listed (or a
listed one is gone); 2 on usage errors (no src/, no library at all).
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

# The writable process-wide objects, by file (relative to src/): the names
# and why each is process-wide. Everything else a part needs is handed to
# it (contexts, constructors). A new one needs a line here and a reason.
PROCESS_WIDE = {
    "common/DateTime.cpp": ({"todayFunction"}, "the clock seam of the date texts (atomic)"),
    "common/StringUtil.cpp": ({"jsonMutex"}, "the JSON reader is not reentrant in every Boost"),
    "core/Log.cpp": ({"logMutex", "debugLevel", "s_pOutputStream", "logFile", "_logFileName",
                      "maxAllowedToSink", "logRotationAge", "first", "curDate",
                      "s_debugLogCallback", "s_debugRotationCallback",
                      "rotationHandlerCallbackData", "output", "messageBuffer"},
                     "the process's one log, which the C interface configures; under logMutex"),
    "core/Version.cpp": ({"revisionMutex", "kRevision"}, "the revision text the host sets once"),
    "customformats/QuarnelCustomModeConverter.cpp": (
        {"addDeveloperDebugDisplays", "exportHardviewXml"},
        "the converter's developer switches of the C interface (atomic)"),
    "devicebase/NspEndDeviceZml.cpp": ({"gNamespaceMutex", "gZmlNamespace"},
                                       "the maker's schema namespace setting (setZmlNamespace)"),
    "devlogs/FatImage.cpp": ({"sInstances"}, "the FAT layer addresses images by drive slot"),
    "devlogs/PMemStore.cpp": ({"s_pIPMem"}, "the store the exported PMem_* hooks reach"),
    "discovery/DeviceManager.cpp": ({"sAppInstance"},
                                    "the started library's manager, for the exported "
                                    "tessarineInitialize only"),
    "dive/acw/ErrorLog.cpp": ({"s_isEnabled"}, "the dive computers' ErrorLog.txt switch"),
    "dive/acw/ErrorLog.h": ({"object"}, "the one ErrorLog.txt writer of the process"),
    "expreval/Functions.cpp": ({"curcall"}, "the random function's call count (atomic)"),
    "nerith/Handles.cpp": ({"m_mutex", "s_dives"}, "the dive handles of the C interface"),
    "nerith/TrimixSubTissue.cpp": ({"mutex", "records"},
                                   "the shared tissue parameter records, under their mutex"),
    "platform/HttpTransport_linux.cpp": ({"once", "gTestTransport", "curlTransport"},
                                         "libcurl's one global init and the transport seam"),
    "platform/SystemInfo_linux.cpp": ({"gTestSource"}, "the system information seam"),
    "platform/fat/FatDisk_fake.cpp": ({"gDisks", "gTime"}, "the fake disks of the FAT stand-in"),
    "platform/fat/FatVolume.cpp": ({"gDrives", "gLastMountId"},
                                   "the mounted volumes by drive number, as the FAT layer is "
                                   "called"),
    "registry/DeviceClasses.cpp": ({"gAddedMutex", "rows"},
                                   "device classes added at run time, under gAddedMutex"),
    "sync/JSONAdapter.cpp": ({"json_adapter_mtx_"}, "serialises the adapter's text operations"),
    "web/WebConnection.cpp": ({"mGlobalOptions"}, "the connections' global options"),
    "wrapper/Exports.cpp": ({"gGate", "gLifecycleMutex"},
                            "the C interface's one wrapper: its gate and its lifecycle"),
    "wrapper/HolvineWrapper.cpp": ({"s_holvineWrapper"}, "the one wrapper the C exports reach"),
}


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


def source_files(src):
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for file_name in sorted(files):
            if file_name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, file_name)
                yield path, os.path.relpath(path, src).replace(os.sep, "/")


def unit_of(rel_path):
    return posixpath.splitext(rel_path)[0]


def find_cycles(src, root):
    """Problems for each set of units that reach each other through includes."""
    edges = {}  # unit -> {unit: (file, line)}
    for path, rel in source_files(src):
        unit = unit_of(rel)
        edges.setdefault(unit, {})
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, 1):
                match = INCLUDE_RE.match(text)
                if not match or match.group(1) == "<":
                    continue
                target = match.group(2)
                for candidate in (posixpath.normpath(posixpath.join(posixpath.dirname(rel), target)),
                                  posixpath.normpath(target)):
                    if not candidate.startswith("../") and os.path.isfile(os.path.join(src, candidate)):
                        other = unit_of(candidate)
                        if other != unit:
                            where = os.path.relpath(path, root).replace(os.sep, "/")
                            edges[unit].setdefault(other, (where, number))
                        break
    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, {})))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(sorted(component))
    problems = []
    for component in components:
        members = set(component)
        for unit in component:
            for other, (where, number) in sorted(edges[unit].items()):
                if other in members:
                    problems.append(f"{where}:{number}: include cycle among {', '.join(component)}: "
                                    f"{unit} includes {other}")
    return problems


def strip_code(text):
    """The text without comments, string and character literals or
    preprocessor lines; line breaks are kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j) or " ")
            i = j
            continue
        if text.startswith('R"', i):
            match = re.match(r'R"([^(\s]*)\(', text[i:])
            if match:
                end = text.find(")" + match.group(1) + '"', i)
                end = n if end < 0 else end + len(match.group(1)) + 2
                out.append('""' + "\n" * text.count("\n", i, end))
                i = end
                continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
            continue
        if c == "#" and (i == 0 or text[i - 1] == "\n"):
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                    break
                if text[k - 1] == "\\":
                    j = k + 1
                    continue
                break
            out.append("\n" * text.count("\n", i, k))
            i = k
            continue
        out.append(c)
        i += 1
    return "".join(out)


DECLARATION_END = re.compile(r"(=\s*|[\w>\]]\s*)$")
SKIPPED_STATEMENT = re.compile(r"(using|typedef|template|friend|static_assert|namespace|extern|"
                               r"return|class|struct|enum|union|public|private|protected|goto|"
                               r"case|default|delete|throw)\b")


def writable_object(statement, scope):
    """The name a statement defines when it is a writable object of the
    process, else None."""
    if scope == "func" and not re.match(r"static\s", statement):
        return None
    if scope == "class" and not re.match(r"(static\s+inline|inline\s+static)\s", statement):
        return None
    if SKIPPED_STATEMENT.match(statement):
        return None
    if re.search(r"\b(thread_local|constexpr|consteval|operator)\b", statement):
        return None
    if re.search(r"\)[\w\s]*=\s*(default|delete|0)\s*$", statement):
        return None
    head = re.split(r"=|\{", statement, 1)[0]
    # Nested brackets and template arguments say nothing of the object.
    flat = head
    for _ in range(4):
        flat = re.sub(r"<[^<>]*>|\[[^\[\]]*\]", " ", flat)
    if "(" in flat:
        match = re.match(r"(.*?)(\w+)\s*\((.*)\)\s*$", flat)
        if not match:
            return None
        arguments = match.group(3).strip()
        # A parameter list (a declaration of a function), not a value.
        if (not arguments or re.search(r"[A-Za-z_][\w:]*\s*[&*]*\s+[&*]*\w+", arguments)
                or re.search(r"\b(void|int|char|bool|double|float|const|unsigned)\b", arguments)):
            return None
        flat = match.group(1) + match.group(2)
    last_indirection = max(flat.rfind("*"), flat.rfind("&"))
    if re.search(r"\bconst\b", flat[last_indirection + 1:] if last_indirection >= 0 else flat):
        return None
    match = re.search(r"[\w:]*?(\w+)\s*$", flat.strip())
    if not match or not re.search(r"[\w>]\s*[*&\s]\s*[\w:]+\s*$", flat.strip()):
        return None
    return match.group(1)


def process_wide_objects(path):
    """(line, name) of each writable process-wide object the file defines."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_code(f.read())
    found = []
    stack = []  # "ns", "class", "func" or "init" (a braced initializer)
    statement, line, statement_line = "", 1, 1

    def scope():
        for kind in reversed(stack):
            if kind != "init":
                return kind
        return "ns"

    for c in text:
        if c == "\n":
            line += 1
        if c == "{":
            head = statement.strip()
            inside_initializer = bool(stack) and stack[-1] == "init"
            declaration = (scope() in ("ns", "class", "func") and head and
                           not re.search(r"\b(namespace|class|struct|union|enum)\b", head) and
                           not re.search(r'extern\s*""\s*$', head) and
                           not re.search(r"\)\s*(const|override|final|noexcept|mutable|->.*|"
                                         r"try)?\s*$", head) and
                           not re.search(r"^(else|do|try)$|\b(if|for|while|switch|catch)\b",
                                         head) and
                           DECLARATION_END.search(head) and "(" not in head.split("=")[0])
            if inside_initializer or declaration:
                stack.append("init")
                statement += c
                continue
            if re.search(r"\bnamespace\b[\w\s:]*$", head) or re.search(r'extern\s*""\s*$', head):
                stack.append("ns")
            elif re.search(r"\b(class|struct|union|enum)\b", head) and "(" not in head:
                stack.append("class")
            else:
                stack.append("func")
            statement, statement_line = "", line
            continue
        if c == "}":
            kind = stack.pop() if stack else "ns"
            if kind == "init":
                statement += c
                continue
            statement, statement_line = "", line
            continue
        if c == ";" and not (stack and stack[-1] == "init"):
            name = writable_object(" ".join(statement.split()), scope())
            if name:
                found.append((statement_line, name))
            statement, statement_line = "", line
            continue
        if not statement.strip():
            statement_line = line
        statement += c
    return found


def process_wide_problems(src, root):
    problems = []
    seen = {}
    for path, rel in source_files(src):
        where = os.path.relpath(path, root).replace(os.sep, "/")
        listed = PROCESS_WIDE.get(rel, (set(), ""))[0]
        for line, name in process_wide_objects(path):
            seen.setdefault(rel, set()).add(name)
            if name not in listed:
                problems.append(f"{where}:{line}: {name} is a writable process-wide object not "
                                f"listed in PROCESS_WIDE (hand it in, or list it with its reason)")
    for rel, (names, _) in sorted(PROCESS_WIDE.items()):
        if not os.path.isfile(os.path.join(src, rel)):
            continue  # another tree (a test's); a file removed goes with its line
        for name in sorted(names - seen.get(rel, set())):
            problems.append(f"src/{rel}: {name} is listed in PROCESS_WIDE but no longer defined")
    return problems


def layer_order(libraries):
    """The libraries, each after those it depends on (names among ours)."""
    order, done = [], set()

    def visit(name, trail):
        if name in done or name not in libraries or name in trail:
            return
        lib = libraries[name]
        for dep in sorted(lib.deps + lib.private_deps):
            visit(dep, trail | {name})
        done.add(name)
        order.append(name)

    for name in sorted(libraries):
        visit(name, frozenset())
    return order


def check(root, print_order=False):
    src = os.path.join(root, "src")
    if not os.path.isdir(src):
        print(f"check-layers: no src/ folder under {root}", file=sys.stderr)
        return 2
    libraries = read_libraries(src)
    if not libraries:
        print(f"check-layers: no holvine_library() under {src}", file=sys.stderr)
        return 2
    if print_order:
        for name in layer_order(libraries):
            lib = libraries[name]
            ours = sorted(d for d in lib.deps + lib.private_deps if d in libraries)
            print(f"{name}: {' '.join(ours) if ours else '-'}")
        return 0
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
    layering = len(problems)
    cycles = find_cycles(src, root)
    process_wide = process_wide_problems(src, root)
    problems += cycles + process_wide
    for problem in problems:
        print(problem)
    if layering:
        print(f"check-layers: {layering} include(s) against the declared dependencies",
              file=sys.stderr)
    if cycles:
        print(f"check-layers: {len(cycles)} include(s) in cycles", file=sys.stderr)
    if process_wide:
        print(f"check-layers: {len(process_wide)} process-wide object(s) to look at",
              file=sys.stderr)
    return 1 if problems else 0


def main(argv):
    args = argv[1:]
    print_order = "--order" in args
    args = [a for a in args if a != "--order"]
    if len(args) > 1 or (args and args[0] in ("-h", "--help")):
        print(__doc__, file=sys.stderr)
        return 2
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return check(root, print_order)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
