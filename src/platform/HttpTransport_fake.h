// Fake of the HTTP seam: records every request and answers with a preset
// response and body (refused as too large over the request's body limit),
// for outcomes no real server produces (a stream that ends without a
// response header, a refused body file).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/HttpTransport.h"

namespace Platform {

class FakeHttpTransport : public HttpTransport {
 public:
  HttpResponse response;
  std::string body;
  std::vector<HttpRequest> requests;

  HttpResponse perform(const HttpRequest& request, HttpBodySink& sink) override {
    requests.push_back(request);
    if (request.bodyLimit > 0 && body.size() > request.bodyLimit) {
      HttpResponse tooLarge = response;
      tooLarge.error = HttpTransportError::BodyTooLarge;
      return tooLarge;
    }
    if (!body.empty()) {
      sink.begin(response.status, body.size());
      for (std::size_t done = 0; done < body.size(); done += 8191) {
        const std::size_t piece = std::min<std::size_t>(8191, body.size() - done);
        if (!sink.data(body.data() + done, piece)) {
          HttpResponse aborted = response;
          aborted.error = HttpTransportError::Aborted;
          return aborted;
        }
      }
    }
    return response;
  }
};

}  // namespace Platform
