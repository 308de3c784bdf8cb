// LibraryHost against a real shared object (the SAT stand-in): absolute paths
// only, missing functions, time-outs that kill and restart the helper, a
// shutdown that does not wait for a hung call, and calls from many threads.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "common/library_host.hpp"
#include "device_fixture.hpp"

namespace ordalo {
namespace {

using device_test::Helper;
using device_test::StandIn;
using device_test::StandInDevice;

// Runs f and returns the kind of the LibraryError it throws. If nothing is thrown, the test fails
// and kLost is returned only to have a value. Other exception types propagate.
LibraryError::Kind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const LibraryError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no LibraryError";
  return LibraryError::Kind::kLost;
}

// A relative library path is refused as kLoad before any helper starts. A missing absolute library
// and a missing helper program also give kLoad.
TEST(LibraryHost, LoadsOnlyFromAnAbsolutePath) {
  StandInDevice device;
  LibraryHost relative(Helper(), "libordalo_sat_sim.so", std::chrono::seconds(3));
  EXPECT_EQ(KindOf([&] { relative.CallText("ConsultarSAT", {LibraryArg::Int(1)}); }), LibraryError::Kind::kLoad);
  EXPECT_EQ(relative.helper_pid(), 0);  // refused before any process starts
  LibraryHost missing(Helper(), "/nonexistent/libsat.so", std::chrono::seconds(3));
  EXPECT_EQ(KindOf([&] { missing.CallText("ConsultarSAT", {LibraryArg::Int(1)}); }), LibraryError::Kind::kLoad);
  LibraryHost no_helper("/nonexistent/ordalo-libhost", StandIn(), std::chrono::seconds(3));
  EXPECT_EQ(KindOf([&] { no_helper.CallText("ConsultarSAT", {LibraryArg::Int(1)}); }), LibraryError::Kind::kLoad);
}

// A function missing from the library fails only that call, and the same helper answers the next
// one.
TEST(LibraryHost, CallsFunctionsAndRefusesAMissingOneAlone) {
  StandInDevice device;
  LibraryHost host(Helper(), StandIn(), std::chrono::seconds(3));
  EXPECT_EQ(host.CallText("ConsultarSAT", {LibraryArg::Int(7)}), "7|08000|SAT em operação.||");
  pid_t pid = host.helper_pid();
  EXPECT_GT(pid, 0);
  EXPECT_EQ(KindOf([&] { host.CallText("NaoExiste", {}); }), LibraryError::Kind::kLoad);
  EXPECT_EQ(host.CallText("BloquearSAT", {LibraryArg::Int(8), LibraryArg::Text("ativa-123")}),
            "8|16000|Equipamento SAT bloqueado com sucesso.||");
  EXPECT_EQ(host.helper_pid(), pid);  // same helper all along
}

// With a 1-second limit the hanging fault gives kTimeout and the helper is killed. kill with
// signal 0 still succeeds on a zombie, so its failure shows the process was also reaped.
TEST(LibraryHost, ATimeOutKillsTheHelperAndTheNextCallStartsAnother) {
  StandInDevice device;
  LibraryHost host(Helper(), StandIn(), std::chrono::seconds(1));
  EXPECT_NO_THROW(host.CallText("ConsultarSAT", {LibraryArg::Int(1)}));
  pid_t first = host.helper_pid();
  device.Set({{"FALHA", "travar"}});
  EXPECT_EQ(KindOf([&] { host.CallText("ConsultarSAT", {LibraryArg::Int(2)}); }), LibraryError::Kind::kTimeout);
  EXPECT_EQ(host.helper_pid(), 0);
  EXPECT_NE(kill(first, 0), 0);  // gone, and reaped
  device.Set({});
  // The next call starts a new helper, with a different pid.
  EXPECT_EQ(host.CallText("ConsultarSAT", {LibraryArg::Int(3)}), "3|08000|SAT em operação.||");
  EXPECT_NE(host.helper_pid(), first);
}

TEST(LibraryHost, ShutdownEndsAHungCallWithoutWaitingForItsLimit) {
  StandInDevice device;
  device.Set({{"FALHA", "travar"}});
  LibraryHost host(Helper(), StandIn(), std::chrono::minutes(10));
  // kind starts at kLoad, so only the value the caller thread sets can pass the check.
  LibraryError::Kind kind = LibraryError::Kind::kLoad;
  std::thread caller([&] { kind = KindOf([&] { host.CallText("ConsultarSAT", {LibraryArg::Int(1)}); }); });
  while (host.helper_pid() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Waits for the helper to exist, then a little longer so the call is in flight when Shutdown
  // runs. The 10-minute limit means only Shutdown can end it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  host.Shutdown();
  caller.join();
  EXPECT_EQ(kind, LibraryError::Kind::kLost);
  // After the final shutdown nothing starts again.
  device.Set({});
  // After Shutdown every call fails with kLost, even with the fault cleared.
  EXPECT_EQ(KindOf([&] { host.CallText("ConsultarSAT", {LibraryArg::Int(2)}); }), LibraryError::Kind::kLost);
}

TEST(LibraryHost, AHelperKilledFromOutsideLosesOnlyThatCall) {
  StandInDevice device;
  device.Set({{"FALHA", "travar"}});
  LibraryHost host(Helper(), StandIn(), std::chrono::minutes(10));
  LibraryError::Kind kind = LibraryError::Kind::kLoad;
  std::thread caller([&] { kind = KindOf([&] { host.CallText("ConsultarSAT", {LibraryArg::Int(1)}); }); });
  pid_t pid;
  while ((pid = host.helper_pid()) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Killing the helper from outside ends the pending call with kLost. The next call starts a
  // helper again and succeeds.
  kill(pid, SIGKILL);
  caller.join();
  EXPECT_EQ(kind, LibraryError::Kind::kLost);
  device.Set({});
  EXPECT_EQ(host.CallText("ConsultarSAT", {LibraryArg::Int(2)}), "2|08000|SAT em operação.||");
}

TEST(LibraryHost, CallsFromManyThreadsEachGetTheirOwnAnswer) {
  StandInDevice device;
  LibraryHost host(Helper(), StandIn(), std::chrono::seconds(10));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        int session = t * 1000 + i;
        std::string a = host.CallText("ConsultarSAT", {LibraryArg::Int(session)});
        if (a != std::to_string(session) + "|08000|SAT em operação.||") ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace ordalo
