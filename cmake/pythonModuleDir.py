"""Prints where this Python finds modules under PREFIX, relative to PREFIX.

Debian's python3 looks in /usr/lib/python3/dist-packages (its deb_system
scheme) and under /usr/local in lib/python3.X/dist-packages (posix_local);
other Pythons use their posix_prefix scheme.
"""
import os
import sys
import sysconfig

prefix = sys.argv[1]
schemes = sysconfig.get_scheme_names()
if prefix == "/usr/local" and "posix_local" in schemes:
    # posix_local adds the "local" to a base of /usr itself.
    path = sysconfig.get_path("platlib", "posix_local", {"base": "/usr", "platbase": "/usr"})
else:
    scheme = "deb_system" if "deb_system" in schemes else "posix_prefix"
    path = sysconfig.get_path("platlib", scheme, {"base": prefix, "platbase": prefix})
print(os.path.relpath(path, prefix))
