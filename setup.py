"""The build of the wheel (pyproject.toml holds the rest): the module's C sources and the
library's C++ sources in one extension, vornic._vornic, with the library's symbols hidden
inside it. The version is the project's, from CMakeLists.txt, as CMake gives it to the library.
"""

import concurrent.futures
import os
import pathlib
import re

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
VERSION = re.search(r"project\(vornic VERSION (\d+)\.(\d+)\.(\d+)",
                    (ROOT / "CMakeLists.txt").read_text())
if VERSION is None:
    raise SystemExit("CMakeLists.txt: no project(vornic VERSION ...) line")
MAJOR, MINOR, PATCH = VERSION.groups()

# The library's sources, by the folders of its layers (lib/CMakeLists.txt builds the same).
LIBRARY_SOURCES = sorted(str(p.relative_to(ROOT)) for layer in ("common", "format6", "format8", "lib")
                         for p in (ROOT / layer).glob("*.cpp"))
LIBRARY_FLAGS = ["-std=c++20", "-fvisibility=hidden", "-fvisibility-inlines-hidden"]
# What the module is rebuilt for when it changes, beside its own C sources.
DEPENDS = LIBRARY_SOURCES + sorted(
    str(p.relative_to(ROOT)) for folder in ("common", "format6", "format8", "lib", "include",
                                           "python/src")
    for p in (ROOT / folder).rglob("*.h*"))


def version_header(folder):
    """<vornic/version.h> from cmake/version.h.in, as cmake/version.cmake makes it."""
    text = (ROOT / "cmake" / "version.h.in").read_text()
    values = {"PROJECT_VERSION_MAJOR": MAJOR, "PROJECT_VERSION_MINOR": MINOR,
              "PROJECT_VERSION_PATCH": PATCH,
              "VORNIC_VERSION_NUMBER": str(int(MAJOR) * 10000 + int(MINOR) * 100 + int(PATCH))}
    text = re.sub(r"@(\w+)@", lambda m: values[m.group(1)], text)
    path = pathlib.Path(folder) / "vornic" / "version.h"
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text() != text:
        path.write_text(text)
    return str(folder)


class BuildWithLibrary(build_ext):
    """Compiles the library's C++ sources, on every core, and links them into the module."""

    def build_extension(self, ext):
        generated = version_header(os.path.join(self.build_temp, "generated"))
        ext.include_dirs.append(generated)
        include_dirs = [str(ROOT), str(ROOT / "include"), generated]
        jobs = self.parallel if isinstance(self.parallel, int) else os.cpu_count() or 1

        def compile_one(source):
            return self.compiler.compile([source], output_dir=self.build_temp,
                                         include_dirs=include_dirs,
                                         macros=[("VORNIC_BUILDING_LIBRARY", None)],
                                         extra_postargs=LIBRARY_FLAGS, depends=[])
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            objects = [o for batch in pool.map(compile_one, LIBRARY_SOURCES) for o in batch]
        ext.extra_objects = objects
        # Only the module's entry is exported: the library's C API stays inside, so it cannot
        # meet another copy of libvornic in the same process.
        script = os.path.join(self.build_temp, "exports.map")
        with open(script, "w") as f:
            f.write("{ global: PyInit__vornic; local: *; };\n")
        ext.extra_link_args = [f"-Wl,--version-script={script}"]
        super().build_extension(ext)


setup(
    version=f"{MAJOR}.{MINOR}.{PATCH}",
    ext_modules=[Extension(
        "vornic._vornic",
        sources=["python/src/module.c", "python/src/contexts.c", "python/src/incremental.c"],
        include_dirs=["include"],
        depends=DEPENDS,
        extra_compile_args=["-std=c11", "-fvisibility=hidden"],
        language="c++",  # the link brings the C++ runtime that the library needs
    )],
    cmdclass={"build_ext": BuildWithLibrary},
)
