// The league's web pages: static HTML files, one per page, each complete in itself (no script, no
// style sheet or font fetched from anywhere), readable on a phone.
//
//   index.html     standings from WINNERS.ORB: rank, player, BBS, score, how far from the winning score
//   fame.html      the Hall of Fame from LAU.DAT and the bulletin BULLETIN.ANS as its 80-column picture
//   games.html     the games: number, age, size, when last changed
//   nodes.html     on the hub: every node of ROUTE.CFG and when its last packet was accepted
#pragma once

#include <string>
#include <vector>

#include "link/status/ansi.h"
#include "link/status/report.h"
#include "link/status/setup.h"

namespace status {

// A text of code page 437 bytes as HTML text: & < > " ' escaped, the other bytes as their characters.
std::string HtmlText(const std::string& cp437);

// The picture as an HTML <pre> block of coloured runs.
std::string PictureHtml(const AnsiPicture& picture);

// Writes the pages into the directory (made when missing), each file replaced in one step. Gives 0,
// or the DOS error of the first file that could not be written; written receives the DOS paths.
int WritePages(const Setup& setup, const Report& report, const std::string& dir, std::vector<std::string>& written);

}  // namespace status
