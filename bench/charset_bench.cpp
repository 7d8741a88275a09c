// GBK <-> UTF-8 throughput of this project's converter against glibc iconv ("GBK") and ICU
// (ucnv "GBK"), on a marketplace-like page (GBK HTML, mostly ASCII markup with Chinese text,
// about 200 KB) and on pure Chinese text, both directions. Prints MB/s of input and the
// ratios of this converter to the other two.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basekit/String.h"

namespace {
// A sold-items page: rows of orders in table markup with links, prices and Chinese states.
String marketplacePageUTF8() {
  // Each order row takes an item by i % 5 and a state by i % 4, so the Chinese content repeats
  // while ids, times and prices vary.
  const char* items[] = {"腾讯QQ币 100元 自动充值", "网易一卡通 50元 点卡 卡密直发",
                         "迅雷白金会员 月卡 激活码", "Steam 钱包充值卡 ￥200 兑换码",
                         "爱奇艺黄金VIP会员年卡 官方直充"};
  const char* states[] = {"买家已付款，等待卖家发货", "卖家已发货", "交易成功", "交易关闭"};
  String page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"gbk\"><title>已卖出的宝贝 - 卖家中心"
      "</title>\n<link rel=\"stylesheet\" href=\"//assets.example.com/css/sold.css\">\n"
      "<script type=\"text/javascript\">var pageConfig = {\"sellerId\": 1234567, \"page\": "
      "1};</script></head>\n<body><div id=\"page\"><table class=\"bought-table\">\n";
  // The loop stops once the UTF-8 page holds at least 200000 bytes. The GBK copy made from it is
  // shorter, since each Chinese character takes two bytes there instead of three.
  for (int i = 0; page.size() < 200 * 1000; ++i) {
    // Ids step by 7919 from 3100000000000. For example, i = 2 gives 3100000015838. Each row reuses
    // its id in its links.
    const std::string id = std::to_string(3100000000000LL + i * 7919);
    // The time varies with i: i = 12 gives "2012-06-04 12:22:05".
    page += "<tbody class=\"order-item\" data-id=\"" + id +
            "\">\n  <tr class=\"sep-row\"><td colspan=\"6\"></td></tr>\n  <tr class=\"order-hd\">"
            "<td class=\"column\"><span class=\"dealtime\">2012-06-0" +
            std::to_string(1 + i % 9) + " 1" + std::to_string(i % 10) + ":2" +
            std::to_string(i % 10) + ":05</span><span class=\"order-num\">订单号：" + id +
            "</span></td></tr>\n  <tr class=\"order-bd\"><td class=\"baobei\"><a href=\""
            "//trade.example.com/trade/detail/trade_item_detail.htm?bizOrderId=" +
            id + "\" target=\"_blank\" class=\"item-title\">" + items[i % 5] +
            "</a><span class=\"sku\">颜色分类：默认</span></td>\n    <td class=\"price\">"
            "<em>￥" +
            std::to_string(10 + i % 190) +
            ".00</em></td><td class=\"quantity\">1"
            "</td>\n    <td class=\"buyer\"><a class=\"nick\" href=\"//wangwang.example.com/"
            "webww/?touid=buyer" +
            std::to_string(i) + "\">买家" + std::to_string(i) +
            "号</a></td>\n    <td class=\"trade-status\"><a href=\"//trade.example.com/trade/"
            "detail/trade_snap.htm?trade_id=" +
            id + "\">" + states[i % 4] +
            "</a><br><a href=\"/trade/detail.htm\">详情</a></td>\n  </tr>\n</tbody>\n";
  }
  return page + "</table></div></body></html>\n";
}

// Chinese prose in GBK: the level-one characters of GB 2312 with Chinese punctuation.
String chineseTextGBK() {
  String gbk;
  for (int i = 0; gbk.size() < 200 * 1000; ++i) {
    // i = 0 gives bytes B0 A1, i = 93 gives B0 FE, and i = 94 gives B1 A1. After 39 × 94 = 3666
    // characters, the lead byte returns to B0.
    const int lead = 0xB0 + i / 94 % 39, trail = 0xA1 + i % 94;
    gbk += static_cast<char>(lead);
    gbk += static_cast<char>(trail);
    // Every 17th character is followed by the comma pair, and every 53rd by the full-stop pair.
    if (i % 17 == 16) gbk += "\xA3\xAC";  // ，
    if (i % 53 == 52) gbk += "\xA1\xA3";  // 。
  }
  return gbk;
}

struct Inputs {
  String pageGBK, pageUTF8, chineseGBK, chineseUTF8;
};

const Inputs& inputs() {
  // The inputs are built once, on first use, and shared by every benchmark. main calls this before
  // timing starts, so the build cost stays out of the measurements. The GBK page and the UTF-8
  // Chinese text are produced by the project's own converter.
  static const Inputs in = [] {
    Inputs i;
    i.pageUTF8 = marketplacePageUTF8();
    i.pageGBK = i.pageUTF8.UTF8ToGBK();
    i.chineseGBK = chineseTextGBK();
    i.chineseUTF8 = i.chineseGBK.GBKToUTF8();
    return i;
  }();
  return in;
}

// Decode runs need GBK input and encode runs need UTF-8, so callers pass the decode flag as gbk.
const String& pick(bool page, bool gbk) {
  const Inputs& in = inputs();
  return page ? (gbk ? in.pageGBK : in.pageUTF8) : (gbk ? in.chineseGBK : in.chineseUTF8);
}

void ours(benchmark::State& state, bool page, bool decode) {
  const String& input = pick(page, decode);
  for (auto _ : state) {
    String out = decode ? input.GBKToUTF8() : input.UTF8ToGBK();
    benchmark::DoNotOptimize(out.data());
  }
  // Only input bytes are counted, so MB/s compares converters on the same input whatever their
  // output size.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

// Like the system's conversions, every converter gives a new text each time: iconv and ICU
// convert into a work area as large as the output can be and copy the result out of it.
String viaIconv(iconv_t cd, const String& input) {
  // Null buffers reset the conversion state left by the previous call.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // The work area is twice the input plus 16 bytes. Any iconv failure, a full area included, gives
  // an empty text.
  const size_t size = input.size() * 2 + 16;
  auto area = std::make_unique_for_overwrite<char[]>(size);
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char* out = area.get();
  size_t outLeft = size;
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == size_t(-1)) return String();
  return String(area.get(), out);
}

String viaIcu(UConverter* from, UConverter* to, const String& input) {
  const size_t size = input.size() * 2 + 16;
  auto area = std::make_unique_for_overwrite<char[]>(size);
  // ICU converts through UTF-16 held in this fixed pivot buffer. The two true arguments reset both
  // converters and flush all output in one call.
  UChar pivot[8192];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  const char* in = input.data();
  char* out = area.get();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_convertEx(to, from, &out, area.get() + size, &in, input.data() + input.size(), pivot,
                 &pivotSource, &pivotTarget, pivot + std::size(pivot), true, true, &status);
  if (U_FAILURE(status)) return String();
  return String(area.get(), out);
}

void glibcIconv(benchmark::State& state, bool page, bool decode) {
  const String& input = pick(page, decode);
  // iconv_open takes the target charset first and the source second.
  iconv_t cd = decode ? iconv_open("UTF-8", "GBK") : iconv_open("GBK", "UTF-8");
  for (auto _ : state) {
    String out = viaIconv(cd, input);
    // The inputs are never empty, so an empty output can only mark a failure.
    if (out.empty()) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void icuUcnv(benchmark::State& state, bool page, bool decode) {
  const String& input = pick(page, decode);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* gbk = ucnv_open("GBK", &status);
  UConverter* utf8 = ucnv_open("UTF-8", &status);
  for (auto _ : state) {
    String out = decode ? viaIcu(gbk, utf8, input) : viaIcu(utf8, gbk, input);
    if (out.empty()) state.SkipWithError("ucnv_convertEx failed");
    benchmark::DoNotOptimize(out.data());
  }
  ucnv_close(gbk);
  ucnv_close(utf8);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

// Keeps each benchmark's throughput for the summary: its run, or with repetitions their
// median (reported after the runs, so it overwrites them).
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Plain runs are kept. Of the aggregates, only the median is kept, so the mean and the
      // deviation never overwrite a result.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      auto bytes = run.counters.find("bytes_per_second");
      // The bytes_per_second counter comes from SetBytesProcessed. It is keyed by the run name,
      // such as "iconv/page/decode", which the summary in main looks up.
      if (bytes != run.counters.end()) mbPerSecond[run.run_name.str()] = bytes->second / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> mbPerSecond;
};

// Each case name is split into input and direction by its prefix and suffix. The registration, the
// output check and the summary all derive them the same way.
const char* const kCases[] = {"page/decode", "page/encode", "chinese/decode", "chinese/encode"};
}  // namespace

int main(int argc, char** argv) {
  for (const char* c : kCases) {
    const std::string name = c;
    const bool page = name.starts_with("page"), decode = name.ends_with("decode");
    // Names take the form "who/case", which the summary rebuilds to find each result.
    benchmark::RegisterBenchmark(("ours/" + name).c_str(), ours, page, decode);
    benchmark::RegisterBenchmark(("iconv/" + name).c_str(), glibcIconv, page, decode);
    benchmark::RegisterBenchmark(("icu/" + name).c_str(), icuUcnv, page, decode);
  }
  benchmark::Initialize(&argc, argv);
  std::printf("inputs: page %zu bytes GBK, Chinese text %zu bytes GBK\n", inputs().pageGBK.size(),
              inputs().chineseGBK.size());
  // Before any timing, each case's output from this converter is compared with iconv's, so a speed
  // gain that comes with different output shows up.
  for (const char* c : kCases) {
    const std::string name = c;
    const bool page = name.starts_with("page"), decode = name.ends_with("decode");
    const String& input = pick(page, decode);
    iconv_t cd = decode ? iconv_open("UTF-8", "GBK") : iconv_open("GBK", "UTF-8");
    const String theirs = viaIconv(cd, input);
    iconv_close(cd);
    const String mine = decode ? input.GBKToUTF8() : input.UTF8ToGBK();
    std::printf("%s: output %s iconv's\n", c, mine == theirs ? "equals" : "DIFFERS FROM");
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-16s %10s %10s %10s %10s %10s\n", "MB/s of input", "ours", "iconv", "icu",
              "ours/iconv", "ours/icu");
  for (const char* c : kCases) {
    auto mb = [&](const char* who) {
      auto it = reporter.mbPerSecond.find(std::string(who) + "/" + c);
      // A benchmark that was filtered out or skipped has no entry. It shows as 0, and its ratios
      // show as 0 instead of dividing by zero.
      return it == reporter.mbPerSecond.end() ? 0.0 : it->second;
    };
    const double o = mb("ours"), i = mb("iconv"), u = mb("icu");
    // A ratio above 1 means this project's converter processed more input per second than the
    // other.
    std::printf("%-16s %10.0f %10.0f %10.0f %10.2f %10.2f\n", c, o, i, u, i ? o / i : 0.0,
                u ? o / u : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
