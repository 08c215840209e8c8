// The master list and a score update, combined as the hub combines them.
#pragma once

#include "harness.h"
#include "link/scores/scores.h"

namespace fuzz {

inline void CombineWith(const char* input_name, const uint8_t* data, size_t size, const char* other_name,
                        const std::string& other) {
  PutInput(input_name, data, size);
  PutFile(other_name, other);
  Guarded([] {
    scores::ScoreLog log;
    log.LogLine = [](const std::string&) {};
    log.LogError = [](const std::string&) {};
    scores::CombineScores(scores::GameScoreSettings(0, 1000), log);
  });
}

}  // namespace fuzz
