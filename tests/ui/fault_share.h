#pragma once
// The fault-injecting file system (tests/faultfs) mounted over a folder for a
// window test: a share or medium that can be taken away (SIGUSR1) and brought
// back (SIGUSR2). Unmounted at destruction.
#include <QString>

namespace gleaner::test {

class FaultShare {
 public:
  // Mounts `mirror` at `mountPoint` with the faults of `config`, served by
  // the program gleaner-faultfs at `program`.
  FaultShare(const QString& program, const QString& mirror, const QString& mountPoint, const QString& config);
  ~FaultShare();
  FaultShare(const FaultShare&) = delete;
  FaultShare& operator=(const FaultShare&) = delete;
  // Empty when mounted, else why not (no root, no FUSE, no program).
  QString Problem() const { return problem_; }
  void TakeAway() const;
  void BringBack() const;

 private:
  QString mountPoint_;
  qint64 pid_ = -1;
  QString problem_;
};

}  // namespace gleaner::test
