// What a PKZIP -M stopped at any point left in OUTFILES\: deleted when the packet holds it, kept to go
// out when it does not, and never both.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "dos/host.h"
#include "fixture.h"
#include "link/transport/moving.h"

namespace {

using Lines = std::vector<std::string>;

class MoveRecord : public transport_test::GameDir {
 protected:
  std::string Packet() const { return link.Dirs.GameDir + "OUTZIP\\NODE1.ZIP"; }
  void Put(const std::string& name, const std::string& bytes) { testkit::WriteFile(dir / ("OUTFILES/" + name), bytes); }
  Lines OutFiles() const { return testkit::ListDir(dir / "OUTFILES"); }
  bool Said() const { return LogText().find(" Finishing the interrupted move of OUTFILES\\ into ") != std::string::npos; }
};

TEST_F(MoveRecord, TheFilesLeftAreDeletedExactlyWhenThePacketHoldsThem) {
  struct Case {
    const char* what;
    std::optional<std::string> packet_before;  // an older packet of that name PKZIP adds to
    std::optional<std::string> packet_after;   // nullopt: gone (the mail software took it)
    Lines deleted_by_pkzip;
    Lines changed;  // written again after PKZIP read them: not what went into the packet
    Lines left;
  };
  const Case cases[] = {
      {"written, stopped before deleting", std::nullopt, "new", {}, {}, {}},
      {"written, stopped after one delete", std::nullopt, "new", {"A.DAT"}, {}, {}},
      {"added to, stopped before deleting", "old", "old+new", {}, {}, {}},
      {"stopped before writing", std::nullopt, std::nullopt, {}, {}, {"A.DAT", "B.DAT", "IBBS.KEY"}},
      {"stopped before adding", "old", "old", {}, {}, {"A.DAT", "B.DAT", "IBBS.KEY"}},
      {"added to and taken away after one delete", "old", std::nullopt, {"B.DAT"}, {}, {}},
      // Taken away with nothing deleted: it may or may not have held them; they go out again rather
      // than not at all.
      {"added to or not, taken away", "old", std::nullopt, {}, {}, {"A.DAT", "B.DAT", "IBBS.KEY"}},
      {"a file written again meanwhile", std::nullopt, "new", {}, {"A.DAT"}, {"A.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::WriteFile(dir / "LYNTER.LOG", "");
    for (const std::string& f : OutFiles()) std::remove((dir / ("OUTFILES/" + f)).c_str());
    std::remove((dir / "OUTZIP/NODE1.ZIP").c_str());
    Put("A.DAT", "a");
    Put("B.DAT", "b");
    Put("IBBS.KEY", "key");
    if (c.packet_before) testkit::WriteFile(dir / "OUTZIP/NODE1.ZIP", *c.packet_before);
    NodeSettings();
    ASSERT_EQ(transport::RecordMove(link, Packet()), dos::kOk);
    // What PKZIP got done before it was stopped.
    if (c.packet_after)
      testkit::WriteFile(dir / "OUTZIP/NODE1.ZIP", *c.packet_after);
    else
      std::remove((dir / "OUTZIP/NODE1.ZIP").c_str());
    for (const std::string& f : c.deleted_by_pkzip) std::remove((dir / ("OUTFILES/" + f)).c_str());
    for (const std::string& f : c.changed) Put(f, "written again");

    transport::FinishMove(link);
    EXPECT_EQ(OutFiles(), c.left);
    const bool deleted_some = c.left.size() + c.deleted_by_pkzip.size() < 3;  // of the three files
    EXPECT_EQ(Said(), deleted_some) << LogText();
    EXPECT_FALSE(testkit::Exists(dir / "LYNTER.MOV"));
  }
}

// A file that cannot be deleted stays recorded as in the packet: the next run deletes it, also once the
// packet has been handed on and taken away.
dos::HostCalls g_real;
int FailingUnlink(const char* path) {
  if (std::string(path).find("B.DAT") != std::string::npos) {
    errno = EIO;
    return -1;
  }
  return g_real.unlink(path);
}

TEST_F(MoveRecord, AFileThatCannotBeDeletedIsDeletedByTheNextRun) {
  NodeSettings();
  Put("A.DAT", "a");
  Put("B.DAT", "b");
  ASSERT_EQ(transport::RecordMove(link, Packet()), dos::kOk);
  testkit::WriteFile(dir / "OUTZIP/NODE1.ZIP", "new");
  g_real = dos::RealHostCalls();
  dos::HostCalls failing = g_real;
  failing.unlink = FailingUnlink;
  dos::SetHostCalls(failing);
  transport::FinishMove(link);
  dos::SetHostCalls(g_real);
  EXPECT_EQ(OutFiles(), Lines{"B.DAT"});
  EXPECT_NE(LogText().find("OUTFILES\\B.DAT: write fault; it is in "), std::string::npos) << LogText();

  std::remove((dir / "OUTZIP/NODE1.ZIP").c_str());  // handed on and taken away
  transport::FinishMove(link);
  EXPECT_EQ(OutFiles(), Lines{});
  EXPECT_FALSE(testkit::Exists(dir / "LYNTER.MOV"));
}

}  // namespace
