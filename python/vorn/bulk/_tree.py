"""The entries of a source tree: each regular file to work on, and every
other entry skipped with its reason. No link is followed."""
import os
import stat

LINK = "symbolic link"
NOT_REGULAR = "not a regular file"


def list_files(src, dst, report):
    """(path, folder relative to src) of every regular file under src, in
    sorted order; links of any kind and other entries (FIFOs, devices,
    sockets) go to report.skipped. The folder dst is left out where it lies
    inside src. A folder that cannot be read is a failure in the report."""
    src = os.path.abspath(src)
    if not os.path.isdir(src):
        raise NotADirectoryError("%s is not a folder" % src)
    try:
        dst_st = os.stat(dst)
        dst_id = (dst_st.st_dev, dst_st.st_ino)
    except OSError:
        dst_id = None
    found = []
    folders = [(src, "")]
    while folders:
        folder, relative = folders.pop()
        try:
            with os.scandir(folder) as listing:
                entries = sorted(listing, key=lambda e: e.name)
        except OSError as e:
            report.failures.append((folder, e.strerror or str(e)))
            continue
        below = []
        for entry in entries:
            try:
                st = entry.stat(follow_symlinks=False)
            except OSError as e:
                report.failures.append((entry.path, e.strerror or str(e)))
                continue
            if stat.S_ISLNK(st.st_mode):
                report.skipped.append((entry.path, LINK))
            elif stat.S_ISDIR(st.st_mode):
                if (st.st_dev, st.st_ino) != dst_id:
                    below.append((entry.path, os.path.join(relative, entry.name)))
            elif stat.S_ISREG(st.st_mode):
                found.append((entry.path, relative))
            else:
                report.skipped.append((entry.path, NOT_REGULAR))
        folders += reversed(below)
    found.sort()
    return found


def run_inputs(src, dst, files):
    """The (device, inode) of every input where one tree lies in the other, so no
    output replaces an input of the run; empty where they are apart."""
    s, d = os.path.realpath(src), os.path.realpath(dst)
    if not (s == d or d.startswith(s + os.sep) or s.startswith(d + os.sep)):
        return frozenset()
    inputs = set()
    for path, _ in files:
        try:
            st = os.stat(path, follow_symlinks=False)
            inputs.add((st.st_dev, st.st_ino))
        except OSError:
            pass
    return frozenset(inputs)
