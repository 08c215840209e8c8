// The four runs of the link program, one per start, chosen by the command word.
//
//   IN     (node)  RunNodeIn:  take in packets from the hub
//   OUT    (node)  RunNodeOut: send local changes to the hub
//   INHUB  (hub)   RunHubIn:   take in a node's packet and pass it on to every node
//   OUTHUB (hub)   RunHubOut:  send the hub's own changes to every node
//
// Every run writes its start line and its completion line (with the date and time stamp) and an empty
// line to the activity log, and returns normally whatever it logged on the way.
#pragma once

#include <string>

#include "link/scores/scores.h"
#include "link/transport/settings.h"

namespace core {

// packet_spec: a packet file name or DOS wildcard pattern, with or without drive and directory; may be
// empty (then no packet is taken in). score_settings: the game's score settings, for the runs that combine
// score updates.
void RunNodeIn(const transport::LinkContext& link, const scores::ScoreSettings& score_settings,
               const std::string& packet_spec);
void RunNodeOut(const transport::LinkContext& link);
void RunHubIn(const transport::LinkContext& link, const scores::ScoreSettings& score_settings,
              const std::string& packet_spec);
void RunHubOut(const transport::LinkContext& link, const scores::ScoreSettings& score_settings);

// The completion line of a run ("LYNTER " + word + " completed " + stamp) and the empty line after it.
void LogRunEnd(const std::string& word);

// The score combining's lines, to the activity log.
scores::ScoreLog ActivityScoreLog();

// Runs the Hall of Fame utility after a won contest, with its start line; a failure is logged. True when
// it ran and ended with 0.
bool RunHallOfFameUtility();

}  // namespace core
