// The web service's moves upload on the double: POST /moves/ keeps each
// body and answers by its script.
#include "KestrovaRoutes.h"

namespace ServiceDouble {

// The body is stored before the script is looked at, so refused uploads appear in keptMoves() as
// well as accepted ones.
void KestrovaRoutes::installMovesRoute() {
  mServer.route("POST", "/moves/", [this](const JournalEntry& request) {
    std::lock_guard<std::mutex> lock(mMutex);
    mMoves.push_back(request.body);
    switch (mMovesScript) {
      case MovesScript::Conflict:
        return Reply::json(409, "{\"Message\":\"move exists\"}");
      case MovesScript::BadRequest:
        return Reply::json(400, "{\"Message\":\"bad move\"}");
      case MovesScript::Unauthorized:
        return Reply::json(401, "{\"Message\":\"not authorized\"}");
      // The handler does not wait here: it returns at once with the silence time in the reply, so
      // mMutex is not held meanwhile.
      case MovesScript::Silence: {
        Reply reply = Reply::json(201, "{}");
        reply.silenceBeforeHeader = mMovesSilence;
        return reply;
      }
      case MovesScript::Accept:
        break;
    }
    return Reply::json(201, "{}");
  });
}

// Both values change under one lock, so a request cannot see a new script with an old silence
// time.
void KestrovaRoutes::setMovesScript(MovesScript script, std::chrono::milliseconds silence) {
  std::lock_guard<std::mutex> lock(mMutex);
  mMovesScript = script;
  mMovesSilence = silence;
}

std::vector<std::string> KestrovaRoutes::keptMoves() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mMoves;
}

}  // namespace ServiceDouble
