// The page of all runs as a browser shows it: headless Chromium opens the
// started service's page, and its DOM holds the chart, the labels as text and
// the live script running, with no script error on its console; its
// screenshot is far from a blank page's.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/serve/service.h"
#include "tests/support/run_program.h"

namespace serve_tests {
namespace {

std::vector<std::string> chromium_options(const std::string& profile) {
  std::vector<std::string> options = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                                      "--window-size=1280,2400"};
  // Chromium's sandbox cannot start for root; anyone else keeps it.
  if (geteuid() == 0) options.push_back("--no-sandbox");
  return options;
}

test_support::RunResult chromium(const std::vector<std::string>& options, const std::vector<std::string>& more) {
  test_support::RunOptions run;
  run.arguments = options;
  run.arguments.insert(run.arguments.end(), more.begin(), more.end());
  run.time_limit_seconds = 90;
  return test_support::run_program(ZY_CHROMIUM, run);
}

TEST(PageInBrowser, ShowsTheChartWithNoScriptError) {
  if (std::string(ZY_CHROMIUM).empty()) GTEST_SKIP() << "chromium is not installed";
  if (!test_support::on_path("curl")) GTEST_SKIP() << "curl is not installed";
  Service service;
  std::string why;
  ASSERT_TRUE(start_service(service, {}, why)) << why;
  ASSERT_EQ(post_runs(service, with_label(zydisk_document(), "a </script><script>alert(1)</script> \u202edlrow")).status,
            201);
  ASSERT_EQ(post_runs(service, with_label(zydisk_document(), "plain")).status, 201);
  test_support::TempDir profile;
  std::vector<std::string> options = chromium_options(profile.path);

  // The console's messages go to standard error; a script that failed says "Uncaught".
  test_support::RunResult dom = chromium(options, {"--enable-logging=stderr", "--v=0", "--virtual-time-budget=2000",
                                                   "--dump-dom", service.url + "/?group=label&baseline=plain"});
  ASSERT_EQ(dom.exit_status, 0) << dom.errors;
  EXPECT_EQ(dom.errors.find("Uncaught"), std::string::npos) << dom.errors;
  EXPECT_EQ(dom.errors.find(":CONSOLE"), std::string::npos) << "the page wrote to its console:\n" << dom.errors;
  EXPECT_NE(dom.output.find("data-live=\"watching\""), std::string::npos) << "the live script did not run";
  EXPECT_NE(dom.output.find("<svg"), std::string::npos);
  EXPECT_GT(test_support::count_of(dom.output, "<polyline") + test_support::count_of(dom.output, "<path"), 0)
      << "the chart draws no line";
  EXPECT_NE(dom.output.find("a &lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(test_support::count_of(dom.output, "<script"), 2) << "a label became a script";

  test_support::TempDir shots;
  std::string page = shots.file("page.png"), blank = shots.file("blank.png");
  test_support::RunResult shot = chromium(options, {"--screenshot=" + page, service.url + "/"});
  test_support::RunResult nothing = chromium(options, {"--screenshot=" + blank, "about:blank"});
  ASSERT_EQ(shot.exit_status, 0) << shot.errors;
  ASSERT_EQ(nothing.exit_status, 0) << nothing.errors;
  std::string page_png = test_support::read_file(page), blank_png = test_support::read_file(blank);
  EXPECT_EQ(page_png.substr(1, 3), "PNG");
  // A page of tables and a chart compresses far worse than a blank one.
  EXPECT_GT(page_png.size(), 4 * blank_png.size()) << page_png.size() << " bytes against a blank page's "
                                                    << blank_png.size();
  EXPECT_EQ(stop_service(service, SIGTERM), 0) << service_errors(service);
}

}  // namespace
}  // namespace serve_tests
