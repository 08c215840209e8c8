// The configuration check.
#include "dos/ascii.h"
#include "link/status/check.h"

#include <map>

#include "link/core/gamefiles.h"
#include "link/dosutil/files.h"
#include "link/transport/key.h"
#include "link/transport/inbound.h"
#include "link/transport/signing.h"

namespace status {

namespace {

// Collects the findings in the order they are made. An Ok line has an empty fix, which
// FormatCheckLine takes as a sign to leave the fix part out.
struct Checks {
  std::vector<CheckLine> lines;
  void Ok(const std::string& subject, const std::string& text) { lines.push_back({Level::Ok, subject, text, ""}); }
  void Warn(const std::string& subject, const std::string& text, const std::string& fix) {
    lines.push_back({Level::Warning, subject, text, fix});
  }
  void Fail(const std::string& subject, const std::string& text, const std::string& fix) {
    lines.push_back({Level::Error, subject, text, fix});
  }
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The host path of a DOS path, for fixes a sysop types at the shell; the DOS text when it has none.
std::string HostName(const std::string& dos_path) {
  std::string host;
  if (dos::ToHostPath(dos_path, host) != dos::kOk) return dos_path;
  return host;
}

// A missing file ends this check, as there are no values to judge. Otherwise each problem gets a
// line of its own, and the Ok line comes only when there was none.
void CheckGameConfig(const Setup& s, Checks& c) {
  const std::string& name = s.game.ConfigFileName;
  if (!s.game_found) {
    c.Fail(name, "not found in the game directory",
           "run lynter in the game directory, or name the file with /N");
    return;
  }
  for (const gamecfg::ConfigProblem& p : s.game_problems) {
    c.Fail(name + " line " + std::to_string(p.line), "read " + Quoted(p.read) + ", expected " + p.expected,
           "put a value of " + p.expected + " on line " + std::to_string(p.line));
  }
  if (s.game_problems.empty())
    c.Ok(name, "every value in range (winning score " + std::to_string(s.game.WinningScore) + ", score floor " +
                   std::to_string(s.game.ScoreFloor) + ")");
}

// Indexed by the line number of IBBS.CFG, 1 to 6; the empty text at 0 spares a subtraction at the
// place of use.
const char* const kLineFixes[7] = {
    "",
    "write the address packets go to (the hub's) on line 1",
    "write this BBS's packet name, 1 to 8 letters or digits, without directory or extension, on line 2",
    "create the directory or name the mailer's inbound directory on line 3",
    "write the network's zip password on line 4",
    "name the log file on line 5 as an 8.3 name in an existing directory, or leave the line empty",
    "write this BBS's own address on line 6",
};

// Goes from the file to its lines: when the file is missing or cannot be read, s.lines has nothing
// to say about it, so both cases return before the loop.
void CheckLinkConfig(const Setup& s, Checks& c) {
  const std::string file = transport::kLinkConfigName;
  if (!s.link_found) {
    c.Fail(file, "not found: a run would go on with empty settings and refuse every packet",
           "write the six lines of IBBS.CFG in the game directory");
    return;
  }
  if (s.link_error != 0) {
    c.Fail(file, std::string("cannot be read: ") + dos::ErrorMeaning(s.link_error), "make it readable by this user");
    return;
  }
  for (int line = 1; line <= 6; ++line) {
    const transport::LinkLineCheck& l = s.lines[line];
    std::string subject = file + " line " + std::to_string(line) + " (" + transport::LinkConfigLineName(line) + ")";
    // The password is never shown.
    std::string shown = line == 4 ? (l.value.empty() ? "empty" : "set") : Quoted(l.value);
    if (l.good)
      c.Ok(subject, line == 5 && l.value.empty() ? "empty: log lines go to the screen" : shown);
    else
      c.Fail(subject, l.reason, kLineFixes[line]);
  }
  dos::PathFacts facts;
  // A file open to others is a warning and not an error, since the runs still work with it.
  if (dos::Inspect(file, facts) == dos::kOk && facts.others_may_read)
    c.Warn(file, "holds the zip password and others may read it", "chmod 600 " + HostName(file));
}

void CheckLogFile(const Setup& s, Checks& c) {
  const std::string& log = s.link.Config.LogFile;
  if (!s.lines[5].good || log.empty()) return;
  dos::PathFacts facts;
  // A file that exists is judged by itself. Only when there is none does the directory matter,
  // since the first run then has to create the file there.
  if (dos::Inspect(log, facts) == dos::kOk) {
    if (facts.directory)
      c.Fail("Log file " + log, "is a directory", "name a file on line 5 of IBBS.CFG");
    else if (!facts.writable)
      c.Fail("Log file " + log, "exists, but this user may not write it", "chown or chmod " + HostName(log));
    else
      c.Ok("Log file " + log, "writable");
    return;
  }
  // A bare name such as LOG.TXT has no directory part. The empty text then stands for the current
  // directory and is turned into "." both for the inspection and for the fix.
  std::string dir = dosutil::DirPart(log);
  dos::PathFacts dir_facts;
  if (dos::Inspect(dir.empty() ? "." : dir, dir_facts) == dos::kOk && dir_facts.writable)
    c.Ok("Log file " + log, "not there yet; the first run makes it");
  else
    c.Fail("Log file " + log, "cannot be made: its directory is not writable by this user",
           "make " + HostName(dir.empty() ? "." : dir) + " writable, or name another log file");
}

void CheckDirectories(const Setup& s, Checks& c) {
  if (s.lines[3].good) {
    const std::string& inbound = s.link.Config.InboundDir;
    dos::PathFacts facts;
    if (dos::Inspect(inbound, facts) == dos::kOk && facts.readable)
      c.Ok("Inbound directory " + inbound, facts.writable ? "readable and writable"
                                                          : "readable (packets that cannot be deleted are kept)");
    else
      c.Fail("Inbound directory " + inbound, "not readable by this user", "chmod or chown " + HostName(inbound));
  }
  dos::PathFacts game;
  // Kept for the loop below: whether a missing work directory is a fault depends on whether a run
  // could make it here.
  bool game_writable = dos::Inspect(".", game) == dos::kOk && game.writable;
  if (game_writable)
    c.Ok("Game directory", "writable");
  else
    c.Fail("Game directory", "not writable by this user: no run can write its files",
           "run lynter as the owner of " + HostName("."));
  // A missing directory is fine as long as the game directory is writable. The names carry a
  // separator at the end, which the mkdir fix cuts off with substr; a name without one would lose
  // its last letter. A plain file of that name is reported before its permissions are looked at,
  // because changing those would not help.
  for (const std::string* dir :
       {&s.link.Dirs.OutFilesDir, &s.link.Dirs.InFilesDir, &s.link.Dirs.OutZipDir, &s.link.Dirs.InZipDir}) {
    dos::PathFacts facts;
    if (dos::Inspect(*dir, facts) != dos::kOk) {
      if (game_writable)
        c.Ok(*dir, "not there yet; the first run makes it");
      else
        c.Fail(*dir, "missing, and the game directory is not writable", "mkdir " + HostName(".") + "/" +
                                                                            dir->substr(0, dir->size() - 1));
    } else if (!facts.directory) {
      c.Fail(*dir, "is a file, not a directory", "move " + HostName(*dir) + " away");
    } else if (!facts.writable) {
      c.Fail(*dir, "not writable by this user (made by another user, root perhaps)",
             "chown -R the BBS user " + HostName(*dir));
    } else {
      c.Ok(*dir, "writable");
    }
  }
}

// The Ok line shows the host path that was found, so the sysop sees which copy would run. The
// package name serves only for the fix.
void CheckProgram(const std::string& name, const std::string& package, Checks& c) {
  std::string host;
  if (dos::FindProgram(name, host) == dos::kOk)
    c.Ok(name, host);
  else
    c.Fail(name, "not found as a program in the game directory or on the PATH",
           "install " + package + " into a directory of the PATH (cron's PATH too)");
}

void CheckPrograms(const Setup& s, Checks& c) {
  CheckProgram("PKZIP.EXE", "pkzip", c);
  CheckProgram("PKUNZIP.EXE", "pkunzip", c);
  // A node does without this program, so its absence is reported on a hub only.
  if (s.hub) CheckProgram(core::kHallOfFameProgram, "lau", c);
  std::string batch;
  // Without the batch file the question of what would run it does not arise, so the function
  // returns and the sysop gets one error and not two.
  if (dos::FindBatchFile(transport::kMoveBatchName, batch) != dos::kOk) {
    c.Fail(transport::kMoveBatchName, "not found in the game directory or on the PATH",
           "write the script that hands a packet to the mailer (see the examples)");
    return;
  }
  std::string interpreter;
  // The batch file is a script, so finding it is not enough: an interpreter must be found as well.
  // The Ok line names both.
  int rc = dos::FindCommandInterpreter(interpreter);
  if (rc != dos::kOk)
    c.Fail(transport::kMoveBatchName, batch + ", but no command interpreter to run it (COMSPEC or SHELL)",
           "set SHELL=/bin/sh in the environment of the runs (crontab: SHELL=/bin/sh)");
  else
    c.Ok(transport::kMoveBatchName, batch + " (run by " + interpreter + ")");
}

// Looks for key files left waiting in the two work directories. They hold the zip password, and
// here a file that others may read is an error, where IBBS.CFG gets a warning for the same.
void CheckKeys(const Setup& s, Checks& c) {
  bool any = false;
  for (const std::string* dir : {&s.link.Dirs.OutFilesDir, &s.link.Dirs.InFilesDir}) {
    std::string key = *dir + transport::kKeyFileName;
    dos::PathFacts facts;
    // No key file is the usual state and no fault. It is mentioned once after the loop, and only
    // if neither directory had one.
    if (dos::Inspect(key, facts) != dos::kOk) continue;
    any = true;
    if (facts.others_may_read)
      c.Fail(key, "holds the zip password and others may read it", "rm " + HostName(key) + " (the runs write it anew)");
    else
      c.Ok(key, "readable by its owner only");
  }
  if (!any) c.Ok(transport::kKeyFileName, "none waiting in OUTFILES\\ or INFILES\\");
}

// LYNTER.CFG: a bad line stops every run; the file holds the signing key; a TRUST line that no packet
// can use is said.
void CheckSigning(const Setup& s, Checks& c) {
  const std::string file = transport::kExtraSettingsName;
  // The file is optional, so its absence is an Ok line that says what follows from it.
  if (!dosutil::FileExists(file)) {
    c.Ok(file, "none: packets are neither signed nor required to be");
    return;
  }
  transport::ExtraSettings extra;
  std::string problem;
  // After a failed read the settings cannot be relied on, so only the problem is reported and the
  // rest of the check is left out.
  if (transport::ReadExtraSettings(extra, problem) != 0) {
    c.Fail(file, problem, "mend the line (see man 5 orbalon-files); every run stops at it");
    return;
  }
  // Grows into a one-line summary, for example "signs every packet; requires signatures from" an
  // address "; DOSHUB YES". It is added after the loop, so warnings about single TRUST lines come
  // before it.
  std::string text = extra.SigningSeed.empty() ? "does not sign" : "signs every packet";
  for (const transport::TrustedKey& key : extra.Trusted) {
    text += "; requires signatures from " + key.Address;
    bool used = false;
    if (!s.hub) used = transport::SameAddress(key.Address, s.link.Config.ToAddress);
    for (const transport::RouteEntry& node : RouteNodes(s)) used = used || transport::SameAddress(key.Address, node.Address);
    if (!used)
      c.Warn(file, "TRUST " + key.Address + " names " + (s.hub ? "no node of ROUTE.CFG" : "another BBS than the hub"),
             s.hub ? "write the address as ROUTE.CFG does" : "write the hub's address as line 1 of IBBS.CFG does");
  }
  if (extra.DosHub) text += "; DOSHUB YES";
  c.Ok(file, text);
  dos::PathFacts facts;
  // Without a signing seed the file holds no secret key, so who may read it is not looked at.
  if (!extra.SigningSeed.empty() && dos::Inspect(file, facts) == dos::kOk && facts.others_may_read)
    c.Warn(file, "holds the signing key and others may read it", "chmod 600 " + HostName(file));
}

// Walks the lines of ROUTE.CFG and stops at the first fault of each, so a line gives at most one
// finding. Lines that are skipped or refused are not entered in the maps and do not count as
// nodes.
void CheckRoutes(const Setup& s, Checks& c) {
  if (!s.hub) {
    c.Ok(transport::kRouteConfigName, "none: this BBS is a node");
    return;
  }
  if (s.route_error != 0) {
    c.Fail(transport::kRouteConfigName, std::string("cannot be read: ") + dos::ErrorMeaning(s.route_error),
           "make it readable by this user");
    return;
  }
  std::map<std::string, int> addresses;
  std::map<std::string, int> packets;
  int nodes = 0;
  for (const RouteLine& line : s.routes) {
    std::string subject = std::string(transport::kRouteConfigName) + " line " + std::to_string(line.number);
    // An empty text finds no character either and so counts as blank, which keeps text[0] in the
    // next line from being read on it. A comment needs its semicolon in the first column.
    bool blank = line.text.find_first_not_of(' ') == std::string::npos;
    if (blank || line.text[0] == ';') continue;  // empty lines and comments
    if (!line.node) {
      c.Warn(subject, Quoted(line.text) + ": no address or no packet name, the broadcast skips it",
             "write \"address ; packet name\", or make the line a comment with ;");
      continue;
    }
    const transport::RouteEntry& e = line.entry;
    if (!transport::RouteEntryPlain(e)) {
      c.Fail(subject, Quoted(line.text) + ": a blank or tab inside the address or the packet name",
             "remove it; the broadcast skips this node until then");
      continue;
    }
    transport::LinkLineCheck name = transport::CheckLinkConfigLine(2, e.PacketName, false);
    if (!name.good || name.value != e.PacketName) {
      c.Fail(subject, "packet name " + Quoted(e.PacketName) + ": " +
                          (name.good ? std::string("not in upper case, as DOS peers name files") : name.reason),
             "a bare upper-case name of 1 to 8 letters or digits");
      continue;
    }
    // Addresses are compared without regard to case, so two spellings of one address count as the
    // same node.
    std::string key = dos::UpperCase(e.Address);
    // The address is tested first: a line that repeats both address and packet name gets only the
    // warning about the address. A shared packet name between different addresses is an error,
    // because one packet would overwrite or replace the other under the same file name.
    if (addresses.count(key)) {
      c.Warn(subject, "address " + e.Address + " also on line " + std::to_string(addresses[key]) +
                          ": that node gets every broadcast twice",
             "keep one line per node");
    } else if (packets.count(e.PacketName)) {
      c.Fail(subject, "packet name " + e.PacketName + " also on line " + std::to_string(packets[e.PacketName]) +
                          ": the two nodes' packets would be one file in OUTZIP\\",
             "give every node a packet name of its own");
    } else {
      c.Ok(subject, e.Address + " gets " + e.PacketName + ".ZIP");
    }
    addresses.emplace(key, line.number);
    packets.emplace(e.PacketName, line.number);
    ++nodes;
  }
  // Also reached when the file has lines but each was skipped or refused; this error then follows
  // those findings.
  if (nodes == 0)
    c.Fail(transport::kRouteConfigName, "lists no node: the hub sends nothing",
           "add one line \"address ; packet name\" per node");
}

// The template matters only where the bulletin is made, so a node gets no line about it.
void CheckBulletinTemplate(const Setup& s, Checks& c) {
  if (!s.hub) return;
  dos::PathFacts facts;
  if (dos::Inspect("LAU.ANS", facts) == dos::kOk && facts.readable && !facts.directory)
    c.Ok("LAU.ANS", "the bulletin template, " + std::to_string(facts.size) + " bytes");
  else
    c.Fail("LAU.ANS", "missing: when a contest is won, lau stops with \"LAU.ANS not found!\" and no bulletin goes out",
           "put the bulletin template LAU.ANS into the game directory");
}

}  // namespace

// The checks do not depend on one another's findings, and a failed one does not stop the next, so
// the sysop sees the faults of all parts in one run. The order of the calls is the order of the
// output.
std::vector<CheckLine> CheckSetup(const Setup& setup) {
  Checks c;
  CheckGameConfig(setup, c);
  CheckLinkConfig(setup, c);
  CheckLogFile(setup, c);
  CheckDirectories(setup, c);
  CheckRoutes(setup, c);
  CheckPrograms(setup, c);
  CheckKeys(setup, c);
  CheckSigning(setup, c);
  CheckBulletinTemplate(setup, c);
  return c.lines;
}

// The three level words are padded to seven characters, so the subjects line up in a column. A
// full line reads level, subject, colon, text and then, if there is one, "; fix: " with the
// advice.
std::string FormatCheckLine(const CheckLine& line) {
  const char* level = line.level == Level::Ok ? "ok     " : line.level == Level::Warning ? "warning" : "error  ";
  std::string text = std::string(level) + " " + line.subject + ": " + line.text;
  if (!line.fix.empty()) text += "; fix: " + line.fix;
  return text;
}

// Prints the findings and a closing sentence, and returns the exit code for the caller: 1 if there
// was an error, otherwise 0. Warnings alone leave it at 0, so a script that tests the code goes
// on.
int RunCheck(const std::vector<std::string>& args) {
  Setup setup;
  LoadSetup(args, setup);
  int errors = 0, warnings = 0;
  for (const CheckLine& line : CheckSetup(setup)) {
    dos::ConsoleWriteLine(FormatCheckLine(line));
    // The comparison counts as 1 or 0, so Ok lines add to neither sum.
    errors += line.level == Level::Error;
    warnings += line.level == Level::Warning;
  }
  // With two warnings and no error the sentence is "2 warning(s); a run would work."; with
  // neither, only the second half is printed.
  if (errors)
    dos::ConsoleWriteLine(std::to_string(errors) + " error(s), " + std::to_string(warnings) +
                          " warning(s): a run would not work.");
  else
    dos::ConsoleWriteLine(std::string(warnings ? std::to_string(warnings) + " warning(s); " : "") +
                          "a run would work.");
  dos::ConsoleFlush();
  return errors ? 1 : 0;
}

}  // namespace status
