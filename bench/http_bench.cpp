// Requests per second of GetContent (the session: jar, hand-made redirects, pooled handles)
// against the loopback marketplace fake, next to a bare libcurl loop with one reused handle;
// prints the ratio of the two (goal: at least 0.7).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "basekit/Hosts.h"
#include "basekit/NetworkSeam.h"
#include "service/MyHttp.h"
#include "tests/fakes/FakeHttpServer.h"

namespace {
const std::string kPath = "/trade/itemlist/list_sold_items.htm";

// Built on the first call and never freed, so both benchmarks share one server; the page repeats
// one table row until it reaches at least 16 KiB and is served GBK-encoded with a cookie.
FakeHttpServer& server() {
  static FakeHttpServer* fake = [] {
    auto* f = new FakeHttpServer;
    std::string page;
    while (page.size() < 16 * 1024) page += "<tr><td>买家已付款，等待卖家发货</td></tr>\n";
    f->On(kPath, FakeReply::Gbk(page).WithCookie("cookie2=abc; Domain=.taobao.com"));
    f->RouteMarketplace();
    return f;
  }();
  return *fake;
}

std::map<std::string, double> rates;

void record(benchmark::State& state, const char* name,
            std::chrono::steady_clock::duration elapsed) {
  double seconds = std::chrono::duration<double>(elapsed).count();
  // Rate is iterations over wall time measured around the whole loop, e.g. 4000 requests in 2 s
  // give 2000 req/s; zero elapsed yields 0, which main treats as no result.
  double rate = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
  rates[name] = rate;
  state.counters["req/s"] = rate;
}

// Returning the full byte count tells libcurl every byte was handled; a smaller return would make
// the transfer fail.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_BareCurlOneHandle(benchmark::State& state) {
  // Starts the server before the clock so its set-up is not counted.
  server();
  CURL* curl = curl_easy_init();
  std::string url = kHttp + kTradeHost + kPath;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_slist* seam = ApplyNetworkSeam(curl);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("bare curl failed");
  }
  record(state, "bare", std::chrono::steady_clock::now() - start);
  // Freed only after the last transfer, since libcurl keeps using the list while the handle does.
  curl_slist_free_all(seam);
  curl_easy_cleanup(curl);
}

void BM_GetContent(benchmark::State& state) {
  server();
  std::unique_ptr<MyHttp> session = NewMyHttp();
  // mainHttp points at this session only while it lives and is cleared before the session is
  // destroyed.
  mainHttp = session.get();
  std::string url = kHttp + kTradeHost + kPath;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto [body, err] = GetContent(url);
    if (err) state.SkipWithError(err->what());
    benchmark::DoNotOptimize(body);
  }
  record(state, "GetContent", std::chrono::steady_clock::now() - start);
  mainHttp = nullptr;
}

// Real time, because the work happens across the loopback socket and not on this thread's CPU.
BENCHMARK(BM_BareCurlOneHandle)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GetContent)->MinTime(2.0)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratio needs both runs and a positive bare rate to avoid dividing by zero, e.g. 1400
  // against 2000 req/s prints 0.70x.
  if (rates.count("bare") && rates.count("GetContent") && rates["bare"] > 0) {
    std::printf("GetContent %.0f req/s, bare libcurl %.0f req/s: %.2fx (goal >= 0.70x)\n",
                rates["GetContent"], rates["bare"], rates["GetContent"] / rates["bare"]);
  }
  return 0;
}
