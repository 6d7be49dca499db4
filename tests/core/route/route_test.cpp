#include "route/route.hpp"

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "orchestrator/pipeline_world.hpp"

namespace {

using namespace pipeline_test;
using test_support::run_async;

struct way_row {
  const char* name;
  const char* mode;
  route::way way;
};
void PrintTo(const way_row& row, std::ostream* os) { *os << row.name; }

class WayOf : public testing::TestWithParam<way_row> {};

TEST_P(WayOf, OnlyExactlyDirectKeyIsTheUsersOwnKeys) {
  settings::Settings s;
  s.aiBackendMode = GetParam().mode;
  EXPECT_EQ(route::way_of(s), GetParam().way);
}

INSTANTIATE_TEST_SUITE_P(Modes, WayOf,
                         testing::Values(way_row{"DirectKey", "direct_key", route::way::own_keys},
                                         way_row{"Server", "server", route::way::backend},
                                         way_row{"Empty", "", route::way::backend},
                                         way_row{"UpperCase", "DIRECT_KEY", route::way::backend},
                                         way_row{"TrailingBlank", "direct_key ", route::way::backend}),
                         [](const auto& row) { return std::string(row.param.name); });

struct build_row {
  const char* name;
  // Prepares the world and gives the settings of the briefing.
  std::function<settings::Settings(world&)> setup;
  bool signed_in;
  std::string players_error;  // "" when there is a player source
  std::string service_error;  // "" when there are an AI provider and a speech service
};
void PrintTo(const build_row& row, std::ostream* os) { *os << row.name; }

class Build : public testing::TestWithParam<build_row> {};

TEST_P(Build, ReadsTheStoresOnceAndSharesOneBackendClient) {
  world w;
  const auto settings = GetParam().setup(w);
  const auto r = run_async(route::build(settings, "game-5", /*is_test=*/false));
  EXPECT_EQ(r.mode, route::way_of(settings));
  EXPECT_EQ(r.signed_in, GetParam().signed_in);
  EXPECT_EQ(r.players ? "" : r.players.error(), GetParam().players_error);
  EXPECT_EQ(r.ai ? "" : r.ai.error(), GetParam().service_error);
  EXPECT_EQ(r.speech ? "" : r.speech.error(), GetParam().service_error);
  if (!r.players || !r.ai || !r.speech) return;
  EXPECT_EQ(r.speech->mode, r.mode);
  if (r.mode == route::way::own_keys) {
    EXPECT_TRUE(r.players->riot && !r.players->backend);
    EXPECT_EQ(r.speech->hosted_key, "humelo-test-key");
  } else {
    // One client for the histories, the analysis and the speech.
    ASSERT_TRUE(r.players->backend);
    EXPECT_EQ(r.speech->backend, r.players->backend);
    EXPECT_EQ(r.ai->get(), static_cast<const backend::AiProvider*>(r.players->backend.get()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Build,
    testing::Values(build_row{"OwnKeys",
                              [](world& w) {
                                (void)w.credentials->write("riot_key", "RGAPI-test");
                                return w.own_keys();
                              },
                              true, "", ""},
                    build_row{"OwnKeysWithoutARiotKey", [](world& w) { return w.own_keys(); }, true,
                              "Riot API 키가 없습니다. 설정에서 키를 입력하세요.", ""},
                    build_row{"BackendSignedIn",
                              [](world& w) {
                                w.sign_in();
                                return w.through_backend();
                              },
                              true, "", ""},
                    build_row{"BackendWithoutASession", [](world& w) { return w.through_backend(); }, false,
                              "로그인이 필요합니다", "로그인이 필요합니다"},
                    build_row{"BackendAddressTheTokenMayNotGoTo",
                              [](world& w) {
                                w.sign_in();
                                auto s = w.through_backend();
                                s.backendBaseUrl = "http://example.com";
                                return s;
                              },
                              true, "백엔드 주소는 https만 사용할 수 있습니다.",
                              "백엔드 주소는 https만 사용할 수 있습니다."}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
