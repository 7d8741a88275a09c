/*
 * Wraps SQLite's default file layer in a layer named "faulty" that is registered once as the new
 * default, so connections opened afterwards go through it. Each opened file is a FaultyFile header
 * with the default layer's own file stored right after it in the same block. Writes, syncs,
 * truncates and deletes first ask Fault, which reads and updates the shared State under its mutex;
 * every other call is passed straight on. ArmFaultyVfs resets the counts and sets the plan,
 * DisarmFaultyVfs only clears the armed flag, and the two readers return snapshots taken under the
 * lock.
 */
#include "tests/fakes/FaultyVfs.h"

#include <sqlite3.h>

#include <csignal>
#include <cstring>
#include <mutex>

namespace {

// Shared by every connection and thread of the process; counts holds calls per op since the last
// arming, and failures holds how many of them were failed.
struct State {
  std::mutex lock;
  bool armed = false;
  FaultPlan plan;
  std::map<FaultOp, int> counts;
  int failures = 0;
};

State& state() {
  static State* s = new State;  // never destroyed: connections may outlive the test's statics
  return *s;
}

// Set inside InstallOnce; the forwarders below are only reached through faultyVfs, which is
// registered after this is set.
sqlite3_vfs* baseVfs = nullptr;
sqlite3_vfs faultyVfs;
sqlite3_io_methods faultyMethods;

// The result that a counted call gets: SQLITE_OK to pass it on, else the failure.
int Fault(FaultOp op) {
  State& s = state();
  std::lock_guard hold(s.lock);
  if (!s.armed) return SQLITE_OK;
  // Calls are counted only while armed, so the counts start at 0 from each ArmFaultyVfs.
  const int n = ++s.counts[op];
  if (s.plan.op != op || s.plan.nth == 0) return SQLITE_OK;
  // With nth 3, calls 1 and 2 pass and call 3 fails; call 4 passes unless persistent, in which
  // case call 3 and every later call fail.
  if (n != s.plan.nth && !(s.plan.persistent && n > s.plan.nth)) return SQLITE_OK;
  ++s.failures;
  // SIGKILL cannot be caught, so the process ends here and the real call is never made.
  if (s.plan.kind == FaultKind::Kill) raise(SIGKILL);
  if (s.plan.kind == FaultKind::DiskFull) return SQLITE_FULL;
  // An I/O error gets the code that matches the op; the return after the switch covers any value
  // outside the enum.
  switch (op) {
    case FaultOp::Write:
      return SQLITE_IOERR_WRITE;
    case FaultOp::Sync:
      return SQLITE_IOERR_FSYNC;
    case FaultOp::Truncate:
      return SQLITE_IOERR_TRUNCATE;
    case FaultOp::Delete:
      return SQLITE_IOERR_DELETE;
  }
  return SQLITE_IOERR;
}

// Our file: the header SQLite sees, followed by the default layer's own file.
struct FaultyFile {
  // Must stay the first member: SQLite hands the layer a pointer to this header, and Real casts
  // that pointer back to FaultyFile.
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<FaultyFile*>(f)->real; }

int xClose(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int xRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  return Real(f)->pMethods->xRead(Real(f), buf, amount, offset);
}
int xWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  // A nonzero code returns before the real write, so the file is left as it was.
  if (int rc = Fault(FaultOp::Write)) return rc;
  return Real(f)->pMethods->xWrite(Real(f), buf, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  if (int rc = Fault(FaultOp::Truncate)) return rc;
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int xSync(sqlite3_file* f, int flags) {
  if (int rc = Fault(FaultOp::Sync)) return rc;
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int xLock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int xUnlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int xSectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int xDeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
  return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  return Real(f)->pMethods->xUnfetch(Real(f), offset, p);
}

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  auto* file = reinterpret_cast<FaultyFile*>(f);
  // The default layer's file goes in the bytes right after this header, which szOsFile in
  // InstallOnce reserves.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  const int rc = baseVfs->xOpen(baseVfs, name, file->real, flags, outFlags);
  // SQLite calls xClose only when the methods are set, which the default layer leaves unset
  // after a failed open.
  file->base.pMethods = file->real->pMethods ? &faultyMethods : nullptr;
  return rc;
}
// Counted like the file calls, so a plan on Delete fails the nth file removal made through this
// layer.
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
  if (int rc = Fault(FaultOp::Delete)) return rc;
  return baseVfs->xDelete(baseVfs, name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return baseVfs->xAccess(baseVfs, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return baseVfs->xFullPathname(baseVfs, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return baseVfs->xDlOpen(baseVfs, name); }
void vfsDlError(sqlite3_vfs*, int size, char* out) { baseVfs->xDlError(baseVfs, size, out); }
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return baseVfs->xDlSym(baseVfs, handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle) { baseVfs->xDlClose(baseVfs, handle); }
int vfsRandomness(sqlite3_vfs*, int size, char* out) {
  return baseVfs->xRandomness(baseVfs, size, out);
}
int vfsSleep(sqlite3_vfs*, int micro) { return baseVfs->xSleep(baseVfs, micro); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return baseVfs->xCurrentTime(baseVfs, out); }
int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
  // Passes on only if the default layer provides this call; otherwise it reports 0.
  return baseVfs->xGetLastError ? baseVfs->xGetLastError(baseVfs, size, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return baseVfs->xCurrentTimeInt64(baseVfs, out);
}

void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_initialize();
    baseVfs = sqlite3_vfs_find(nullptr);
    // Version 3 of the method table includes the shared-memory and fetch calls, all of which are
    // forwarded unchanged.
    faultyMethods = sqlite3_io_methods{3,       xClose,       xRead,       xWrite,
                                       xTruncate, xSync,      xFileSize,   xLock,
                                       xUnlock,   xCheckReservedLock, xFileControl,
                                       xSectorSize, xDeviceCharacteristics, xShmMap,
                                       xShmLock,  xShmBarrier, xShmUnmap,  xFetch,
                                       xUnfetch};
    // Zeroing leaves every field that is not set below empty, including the version-3 system-call
    // hooks, which iVersion 2 tells SQLite not to use.
    std::memset(&faultyVfs, 0, sizeof faultyVfs);
    faultyVfs.iVersion = 2;
    // The block SQLite allocates per file holds the header plus the default file; with a 16-byte
    // FaultyFile and a default szOsFile of 120, each file gets 136 bytes.
    faultyVfs.szOsFile = static_cast<int>(sizeof(FaultyFile)) + baseVfs->szOsFile;
    faultyVfs.mxPathname = baseVfs->mxPathname;
    faultyVfs.zName = "faulty";
    faultyVfs.xOpen = vfsOpen;
    faultyVfs.xDelete = vfsDelete;
    faultyVfs.xAccess = vfsAccess;
    faultyVfs.xFullPathname = vfsFullPathname;
    faultyVfs.xDlOpen = vfsDlOpen;
    faultyVfs.xDlError = vfsDlError;
    faultyVfs.xDlSym = vfsDlSym;
    faultyVfs.xDlClose = vfsDlClose;
    faultyVfs.xRandomness = vfsRandomness;
    faultyVfs.xSleep = vfsSleep;
    faultyVfs.xCurrentTime = vfsCurrentTime;
    faultyVfs.xGetLastError = vfsGetLastError;
    faultyVfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // The second argument 1 makes this the default layer for every later open that names none.
    sqlite3_vfs_register(&faultyVfs, 1);
  });
}

}  // namespace

void InstallFaultyVfs() { InstallOnce(); }

std::string FaultOpName(FaultOp op) {
  switch (op) {
    case FaultOp::Write:
      return "write";
    case FaultOp::Sync:
      return "sync";
    case FaultOp::Truncate:
      return "truncate";
    case FaultOp::Delete:
      return "delete";
  }
  return "?";
}

std::string FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::DiskFull:
      return "disk full";
    case FaultKind::IoError:
      return "I/O error";
    case FaultKind::Kill:
      return "kill";
  }
  return "?";
}

// Installs first, so arming alone is enough; the plan applies to calls made after the lock is
// released.
void ArmFaultyVfs(const FaultPlan& plan) {
  InstallOnce();
  State& s = state();
  std::lock_guard hold(s.lock);
  s.armed = true;
  s.plan = plan;
  s.counts.clear();
  s.failures = 0;
}

void DisarmFaultyVfs() {
  State& s = state();
  std::lock_guard hold(s.lock);
  // The plan, counts and failures are kept; Fault returns early from now on, so the counts stop
  // changing.
  s.armed = false;
}

// Returns a copy taken under the lock, so the caller never reads the live map.
std::map<FaultOp, int> FaultyVfsCounts() {
  State& s = state();
  std::lock_guard hold(s.lock);
  return s.counts;
}

int FaultyVfsFailures() {
  State& s = state();
  std::lock_guard hold(s.lock);
  return s.failures;
}
