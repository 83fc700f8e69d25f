#!/usr/bin/env python3
"""gleaner-cli against GNU ddrescue on the real kernel path.

For each file system (ext4 1K and 4K blocks, xfs, btrfs, NTFS through
ntfs-3g): an image with a tree of files of random data, served by the fault
file system with lone bad sectors and one bad area placed in the files' data
(found in the image by their bytes) and, with META=1 on ext4, one bad
sector in the inode table;
attached read-only to a loop device. Then, the page cache dropped first:

  gleaner-cli copy            the tree from the mounted file system (default options)
  gleaner-cli copy --no-fast  the same with single sectors after a failed block
  ddrescue -d                 the device, then the files taken from its image
                              (loop-mounted read-only)

Figures: bytes saved (equal to the original at the same offset) of the whole
tree and the files where a tool saved less than ddrescue, the device reads
that failed per fault, the total time, and the time until 50 % and 90 % of
the tree's readable sectors had been read from the device (from the fault
file system's trace, stamped with the monotonic clock).

    sudo python3 bench/kernel/run.py [BUILD_DIR]     FS="ext4-1k ext4-4k xfs btrfs ntfs" TREE_MB=24 META=0

SHOW_FILES=1 lists the files where a tool saved another amount than ddrescue,
SHOW_LOG=1 prints the end of each run log, WRAP="strace -f -o F" runs
gleaner-cli under a tracer, KEEP=1 keeps the scratch folder (faults, traces).
Bytes saved count every byte equal to the original, so a zeroed bad sector
counts about 2 of its 512 random bytes as saved, for every tool alike.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
CLI = os.path.join(BUILD, "cli/gleaner-cli")
FAULTFS = os.path.join(BUILD, "tests/faultfs/gleaner-faultfs")
FS = os.environ.get("FS", "ext4-1k ext4-4k xfs btrfs ntfs").split()
TREE_MB = float(os.environ.get("TREE_MB", "24"))
LONE = int(os.environ.get("LONE_SECTORS", "40"))
AREA = 256 * 1024


def sh(cmd, check=True, **kw):
    r = subprocess.run(cmd, shell=True, capture_output=True, text=True, **kw)
    if check and r.returncode != 0:
        raise RuntimeError(f"{cmd}: {r.stderr.strip()}")
    return r


def drop_caches():
    sh("sync; echo 3 > /proc/sys/vm/drop_caches", check=False)


def wait_mounted(path, mounted=True):
    for _ in range(500):
        if os.path.ismount(path) == mounted:
            return
        time.sleep(0.01)
    raise RuntimeError(f"{path}: mount did not {'appear' if mounted else 'go'}")


def make_tree(seed):
    rnd = random.Random(seed)
    sizes = [64 << 10, 200 << 10, 1 << 20, 3 << 20, 12345, 700 << 10]
    files, total, i = [], 0, 0
    while total < TREE_MB * (1 << 20):
        size = sizes[i % len(sizes)]
        files.append((f"d{i % 4}/f{i:03d}.bin", rnd.randbytes(size)))
        total += size
        i += 1
    return files


def mkfs(kind, img):
    fs, _, bs = kind.partition("-")
    mib = {"xfs": 300, "btrfs": 128}.get(fs, 64)
    sh(f"truncate -s {mib}M {img}")
    if fs == "ext4":
        sh(f"mkfs.ext4 -q -F -b {int(bs[:-1]) * 1024} -E lazy_itable_init=0,lazy_journal_init=0 {img}")
    elif fs == "xfs":
        sh(f"mkfs.xfs -q -f {img}")
    elif fs == "btrfs":
        sh(f"mkfs.btrfs -q -f {img}")
    else:
        sh(f"mkntfs -q -F -f {img}")
    return fs


def mount(fs, dev, mnt, ro=True):
    os.makedirs(mnt, exist_ok=True)
    if fs == "ntfs":
        sh(f"ntfs-3g {'-o ro ' if ro else ''}{dev} {mnt}")
    else:
        opts = "ro" + {"ext4": ",noload", "xfs": ",norecovery"}.get(fs, "") if ro else "rw"
        sh(f"mount -o {opts} {dev} {mnt}")
    wait_mounted(mnt)


def umount(mnt):
    if os.path.ismount(mnt):
        if sh(f"umount {mnt}", check=False).returncode != 0:
            time.sleep(0.3)
            sh(f"umount -l {mnt}", check=False)
        wait_mounted(mnt, False)


def fill(fs, img, work, files):
    mnt = os.path.join(work, "fill")
    dev = img if fs == "ntfs" else sh(f"losetup -f --show {img}").stdout.strip()
    try:
        mount(fs, dev, mnt, ro=False)
        for name, data in files:
            os.makedirs(os.path.dirname(os.path.join(mnt, name)), exist_ok=True)
            with open(os.path.join(mnt, name), "wb") as f:
                f.write(data)
        sh("sync")
    finally:
        umount(mnt)
        if dev != img:
            sh(f"losetup -d {dev}", check=False)


def locate(img, files):
    """(image offset, file index, file offset, length) of every 4 KiB piece."""
    with open(img, "rb") as f:
        image = f.read()
    pieces = []
    for k, (name, data) in enumerate(files):
        hint = -1
        for off in range(0, len(data), 4096):
            chunk = data[off:off + 4096]
            at = hint if hint >= 0 and image[hint:hint + len(chunk)] == chunk else image.find(chunk)
            if at < 0:
                raise RuntimeError(f"{name}: piece at {off} not found in the image")
            pieces.append((at, k, off, len(chunk)))
            hint = at + 4096
    return pieces


def ext4_inode(img, name):
    out = sh(f"debugfs -R 'imap /{name}' {img}", check=False).stdout
    bs = int(sh(f"dumpe2fs -h {img} 2>/dev/null | sed -n 's/^Block size: *//p'").stdout)
    for line in out.splitlines():
        if "located at block" in line:
            block = int(line.split("block")[1].split(",")[0])
            offset = int(line.split("offset")[1].strip(), 16)
            return block * bs + offset
    return None


def place_faults(fs, img, files, pieces):
    rnd = random.Random(7)
    faults = []
    big = max(range(len(files)), key=lambda k: len(files[k][1]))
    for at, k, off, n in pieces:
        if k == big and off == len(files[k][1]) // 2 // 4096 * 4096:
            faults.append((at, min(AREA, len(files[k][1]) - off)))  # contiguous in most layouts
            break
    for at, k, off, n in rnd.sample(pieces, LONE):
        faults.append((at + rnd.randrange(0, max(1, n // 512)) * 512, 512))
    notes = []
    if fs == "ext4" and os.environ.get("META", "0") == "1":
        name = files[len(files) // 3][0]
        ino = ext4_inode(img, name)
        if ino is not None:
            faults.append((ino // 512 * 512, 512))
            notes.append(f"inode of {name}")
    return faults, notes


class Attached:
    """The image through the fault file system on a read-only loop device."""

    def __init__(self, work, faults, tag, sector=512):
        self.ffs = os.path.join(work, "ffs-" + tag)
        os.makedirs(self.ffs, exist_ok=True)
        cfg = os.path.join(work, "faults.cfg")
        with open(cfg, "w") as f:
            for at, n in faults:
                f.write(f"file=disk.img eio={at}+{n}\n")
        self.trace = os.path.join(work, "trace-" + tag)
        self.proc = subprocess.Popen([FAULTFS, "--config", cfg, "--trace", self.trace, os.path.join(work, "img"),
                                      self.ffs, "-f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_mounted(self.ffs)
        self.dev = sh(f"losetup -r -f --show -b {sector} {self.ffs}/disk.img").stdout.strip()

    def close(self):
        sh(f"losetup -d {self.dev}", check=False)
        sh(f"fusermount3 -u {self.ffs}", check=False)
        self.proc.wait(timeout=30)

    def reads(self, t0):
        """(seconds since t0, offset, length, ok) of each read of the image."""
        out = []
        with open(self.trace) as f:
            for line in f:
                w = line.split()
                if w[0] != "read" or len(w) < 6:
                    continue
                out.append((int(w[5]) / 1e6 - t0, int(w[2]), int(w[3]), int(w[4]) >= 0))
        return out


def timeline(reads, pieces, faults, total_readable):
    """Seconds until 50 % and 90 % of the tree's readable sectors were read."""
    bad = set()
    for at, n in faults:
        bad.update(range(at // 512, (at + n + 511) // 512))
    tree = set()
    for at, k, off, n in pieces:
        tree.update(range(at // 512, (at + n + 511) // 512))
    want = tree - bad
    seen, marks = set(), {}
    for t, off, n, ok in sorted(reads):
        if not ok:
            continue
        for s in range(off // 512, (off + n) // 512):
            if s in want and s not in seen:
                seen.add(s)
        for p in (0.5, 0.9):
            if p not in marks and len(seen) >= p * len(want):
                marks[p] = t
    return marks.get(0.5), marks.get(0.9)


def saved(files, path_of):
    per = []
    for name, data in files:
        got = b""
        for p in path_of(name):
            try:
                with open(p, "rb") as f:
                    got = f.read()
                break
            except OSError:
                continue
        per.append(sum(1 for a, b in zip(got, data) if a == b) if got != data else len(data))
    return per


def run_one(kind, t):
    work = tempfile.mkdtemp(prefix="gleaner-kbench-")
    try:
        os.makedirs(os.path.join(work, "img"))
        img = os.path.join(work, "img/disk.img")
        fs = mkfs(kind, img)
        files = make_tree(11)
        fill(fs, img, work, files)
        pieces = locate(img, files)
        faults, notes = place_faults(fs, img, files, pieces)
        tree_bytes = sum(len(d) for _, d in files)
        bad_bytes = 0
        for at, n in faults:
            for p_at, k, off, pn in pieces:
                lo, hi = max(at, p_at), min(at + n, p_at + pn)
                bad_bytes += max(0, hi - lo)
        readable = tree_bytes - bad_bytes
        rows = []
        for label, cmd in (("gleaner-cli copy", []), ("gleaner-cli copy --no-fast", ["--no-fast"])):
            a = Attached(work, faults, "g" + str(len(rows)))
            root = os.path.join(work, "mnt")
            out = os.path.join(work, "out" + str(len(rows)))
            try:
                mount(fs, a.dev, root)
                drop_caches()
                t0 = time.monotonic()
                r = sh(f"{os.environ.get('WRAP', '')} {CLI} copy --quiet --pause 0 --no-journal {' '.join(cmd)} {root} --to {out} --log {work}/log",
                       check=False)
                wall = time.monotonic() - t0
                if r.returncode > 3:
                    print(f"{label}: exit {r.returncode}: {r.stderr.strip()[:400]}")
                if os.environ.get("SHOW_LOG"):
                    print(open(f"{work}/log").read()[-3000:])
            finally:
                umount(root)
                a.close()
            per = saved(files, lambda n, out=out: [os.path.join(out, n),
                                                   os.path.join(out, os.path.dirname(n), "!_" + os.path.basename(n))])
            rows.append((label, wall, per, a.reads(t0)))
        a = Attached(work, faults, "dd")
        try:
            drop_caches()
            t0 = time.monotonic()
            sh(f"ddrescue -q -d -b512 {a.dev} {work}/rescued.img {work}/rescued.map", check=False)
            wall = time.monotonic() - t0
        finally:
            a.close()
        rmnt = os.path.join(work, "rescued")
        rdev = f"{work}/rescued.img" if fs == "ntfs" else sh(f"losetup -r -f --show {work}/rescued.img").stdout.strip()
        try:
            mount(fs, rdev, rmnt)
            per = saved(files, lambda n: [os.path.join(rmnt, n)])
        finally:
            umount(rmnt)
            if rdev.startswith("/dev/"):
                sh(f"losetup -d {rdev}", check=False)
        rows.append(("ddrescue -d, files from its image", wall, per, a.reads(t0)))

        print(f"\n== {kind}: {len(files)} files, {tree_bytes} bytes, {len(faults)} faults"
              f" ({LONE} lone sectors, a {AREA // 1024} KiB area{', ' + ', '.join(notes) if notes else ''}),"
              f" {readable} readable bytes")
        print(f"{'tool':36} {'time':>8} {'t50%':>8} {'t90%':>8} {'saved':>10} {'fewer':>6} {'fail/fault':>10}"
              f" {'t90 vs dd':>9}")
        dd_per = rows[-1][2]
        dd_t90 = timeline(rows[-1][3], pieces, faults, readable)[1]
        for label, wall, per, reads in rows:
            t50, t90 = timeline(reads, pieces, faults, readable)
            failed = sum(1 for r in reads if not r[3])
            fewer = sum(1 for a_, b_ in zip(per, dd_per) if a_ < b_)
            ratio = f"{t90 / dd_t90:.2f}x" if t90 and dd_t90 else "-"
            fmt = lambda v: f"{v:.2f}s" if v is not None else "-"
            print(f"{label:36} {wall:7.2f}s {fmt(t50):>8} {fmt(t90):>8} {sum(per):>10} {fewer:>6}"
                  f" {failed / len(faults):>10.1f} {ratio:>9}")
            t.append((kind, label, wall, t50, t90, sum(per), fewer, failed / len(faults)))
            if os.environ.get("SHOW_FILES"):
                for k, (a_, b_) in enumerate(zip(per, dd_per)):
                    if a_ != b_:
                        print(f"    {files[k][0]}: {a_} against ddrescue's {b_} of {len(files[k][1])}")
    finally:
        sh(f"umount -l {work}/mnt {work}/rescued {work}/fill 2>/dev/null", check=False)
        if not os.environ.get("KEEP"):
            shutil.rmtree(work, ignore_errors=True)


def main():
    if os.geteuid() != 0:
        sys.exit("run as root (loop devices, mounts, FUSE)")
    for p in (CLI, FAULTFS):
        if not os.access(p, os.X_OK):
            sys.exit(f"{p} is missing: build {BUILD} first")
    if not shutil.which("ddrescue"):
        sys.exit("ddrescue is missing (package gddrescue)")
    print(f"load {open('/proc/loadavg').read().strip()}, {os.cpu_count()} cores, tree {TREE_MB} MiB")
    table = []
    for kind in FS:
        try:
            run_one(kind, table)
        except Exception as e:  # a file system this machine cannot make: the others still run
            print(f"\n== {kind}: skipped ({e})")


if __name__ == "__main__":
    main()
