#include "basekit/NetworkSeam.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace {
const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The system bundle followed by the extra certificates, read once per extra file (tests may
// name a new one for each case); the texts stay for the process, as transfers point into them.
const std::string& trustedBundle(const std::string& extra) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<const std::string>> bundles;
  std::lock_guard<std::mutex> hold(lock);
  auto& bundle = bundles[extra];
  if (!bundle) {
    bundle = std::make_unique<const std::string>(readFile(kSystemBundle) + "\n" +
                                                 readFile(extra.c_str()));
  }
  return *bundle;
}
}  // namespace

curl_slist* ApplyNetworkSeam(CURL* curl) {
  curl_slist* list = nullptr;
  if (const char* map = std::getenv("TIDEWELL_CONNECT_TO"); map && *map) {
    std::stringstream entries(map);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
      size_t eq = entry.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      // "host::127.0.0.1:port": any port of that host goes to the loopback port.
      std::string rule = entry.substr(0, eq) + "::127.0.0.1:" + entry.substr(eq + 1);
      list = curl_slist_append(list, rule.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, list);
  }
  if (const char* extra = std::getenv("TIDEWELL_EXTRA_CA"); extra && *extra) {
    const std::string& bundle = trustedBundle(extra);
    curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }
  return list;
}
