#!/usr/bin/python3
"""Checks that every #include of a project header is backed by a link in the build graph.

Each folder with a CMakeLists.txt that defines a library owns the headers and sources below it
(down to the next such folder; tests/ folders belong to their tests). A file of library A that
includes a header of library B needs A to link B, directly or through other libraries; a public
header of A that includes B's header needs the link to be PUBLIC (or INTERFACE), or every user of A
would need B without knowing it (a header that only its own target includes is private and may
include what the target links privately). Usage: check-includes.py BUILD_DIR (a configured build folder).
"""
import json
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFINE = re.compile(r"^\s*(?:position_library|add_library)\(\s*([A-Za-z0-9_]+)", re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
EDGE = re.compile(r'^\s*"(node\d+)" -> "(node\d+)"(?:\s*\[.*style = (\w+).*\])?')
NODE = re.compile(r'^\s*"(node\d+)" \[ label = "([^"]+)"')


def owners():
    """Folder (relative to the root) -> library it defines."""
    result = {}
    for cml in ROOT.rglob("CMakeLists.txt"):
        rel = cml.parent.relative_to(ROOT)
        if rel.parts and rel.parts[0] in ("build", ".git"):
            continue
        m = DEFINE.findall(cml.read_text())
        if m and "tests" not in rel.parts:
            result[rel] = m[0]
    return result


def compiled(build_dir):
    """Source file (relative to the root) -> target that compiles it, from compile_commands.json."""
    cache = (build_dir / "CMakeCache.txt").read_text()
    source_root = pathlib.Path(re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", cache, re.M)[1])
    result = {}
    for entry in json.loads((build_dir / "compile_commands.json").read_text()):
        m = re.search(r" -o \S*CMakeFiles/([^/]+)\.dir/", entry["command"])
        path = pathlib.Path(entry["file"])
        if m and path.is_relative_to(source_root):
            result[path.relative_to(source_root)] = m[1]
    return result


def owner_of(path, folders, sources):
    """The target a file belongs to: the one compiling it (or, for a header, its .cpp), else the
    library of the nearest folder that defines one."""
    rel = pathlib.Path(path)
    for candidate in (rel, rel.with_suffix(".cpp")):
        if candidate in sources:
            return sources[candidate]
    for parent in [rel.parent, *rel.parent.parents]:
        if parent in folders:
            return folders[parent]
    return None


def graph(build_dir):
    """Library -> {dependency: 'public'|'private'} from CMake's own graph of the build."""
    with tempfile.TemporaryDirectory() as tmp:
        dot = pathlib.Path(tmp) / "g.dot"
        subprocess.run(["cmake", f"--graphviz={dot}", str(build_dir)], check=True,
                       stdout=subprocess.DEVNULL)
        names, edges = {}, {}
        for line in dot.read_text().splitlines():
            if (m := NODE.match(line)):
                names[m[1]] = m[2]
            elif (m := EDGE.match(line)):
                kind = "private" if m[3] == "dotted" else "public"
                edges.setdefault(names[m[1]], {})[names[m[2]]] = kind
        return edges


def reach(edges, start, kinds):
    """Libraries reached from `start` through its links of `kinds`, then the public links of those."""
    seen, todo = set(), [d for d, kind in edges.get(start, {}).items() if kind in kinds]
    while todo:
        lib = todo.pop()
        if lib in seen:
            continue
        seen.add(lib)
        todo += [d for d, kind in edges.get(lib, {}).items() if kind == "public"]
    return seen


def reachable(edges, start):
    """Libraries a target's code can use: its links, and the public links of those."""
    return reach(edges, start, ("public", "private"))


def public_reach(edges, start):
    """Libraries a target's public headers can use: its public links, and theirs."""
    return reach(edges, start, ("public",))


def main():
    build_dir = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build/release")
    folders = owners()
    sources = compiled(build_dir)
    edges = graph(build_dir)
    problems = []
    files = [f for f in sorted(ROOT.rglob("*")) if f.suffix in (".h", ".cpp") and f.is_file()
             and f.relative_to(ROOT).parts[0] not in ("build", ".git")]
    # A header is public when a file of another target includes it; the others are private headers.
    public = set()
    for f in files:
        own = owner_of(f.relative_to(ROOT), folders, sources)
        for inc in INCLUDE.findall(f.read_text(errors="replace")):
            if owner_of(inc, folders, sources) != own:
                public.add(pathlib.Path(inc))
    for src in files:
        rel = src.relative_to(ROOT)
        if "tests" in rel.parts:
            continue
        lib = owner_of(rel, folders, sources)
        if lib is None:
            continue
        for inc in INCLUDE.findall(src.read_text(errors="replace")):
            dep = owner_of(inc, folders, sources)
            if dep is None or dep == lib:
                continue
            if dep not in reachable(edges, lib):
                problems.append(f"{rel}: includes {inc} of '{dep}', which '{lib}' does not link")
            elif rel in public and dep not in public_reach(edges, lib):
                problems.append(f"{rel}: header includes {inc} of '{dep}', which '{lib}' links privately")
    for p in problems:
        print(p)
    print(f"check-includes: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
