// The one test seam of the network code, read only from the environment:
//   TIDEWELL_CONNECT_TO  "host=port,host=port,..."  connects those host names to 127.0.0.1:port
//   TIDEWELL_EXTRA_CA    a PEM file of certificates trusted besides the system's
// The host names in the code never change; every request of every hop applies the seam.
#pragma once

#include <curl/curl.h>

#include <string>

// Sets CURLOPT_CONNECT_TO and the trusted certificates on the handle. The returned list
// must outlive the transfer (curl keeps a pointer to it); free it with curl_slist_free_all.
curl_slist* ApplyNetworkSeam(CURL* curl);
