// Writes the manual page pagelore(1) from its template and the text of --help, so that the
// options, the run's forms and the exit statuses in the manual are always those the program
// prints: a new option written into the help reaches the manual at the next build.
//
//   pagelore-man-page TEMPLATE OUTPUT [NAME=VALUE...]
//
// The template is roff with three placeholders on lines of their own, each replaced by a part of
// the help: @DESCRIPTION@ (every block that is neither the usage line, the options nor the exit
// statuses), @OPTIONS@ (the block headed "Options...") and @EXIT_STATUS@ (the block headed "Exit
// status..."); @VERSION@ anywhere becomes the version, and @NAME@ the VALUE given for NAME (the
// install folders). The help's layout is what the converter
// reads: blocks separated by blank lines; in a block, a line at the margin is running text, a
// line indented by two blanks starts an item whose tag ends at the first run of two blanks, and a
// line indented further continues the item above.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"

namespace {

// Text made safe for roff: backslashes, minus signs (options must print as minus signs, not
// hyphens) and a control character at the start of a line.
std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

size_t Indent(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? line.size() : first;
}

struct Block {
  std::vector<std::string> lines;
};

std::vector<Block> Blocks(const std::string& help) {
  std::vector<Block> blocks(1);
  std::istringstream in(help);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(' ') == std::string::npos) {
      if (!blocks.back().lines.empty()) blocks.emplace_back();
    } else {
      blocks.back().lines.push_back(line);
    }
  }
  if (blocks.back().lines.empty()) blocks.pop_back();
  return blocks;
}

// One block as roff: running text as paragraphs, items as tagged paragraphs.
std::string BlockToRoff(const Block& block) {
  std::string out = ".PP\n";
  bool in_item = false;
  for (const std::string& line : block.lines) {
    const size_t indent = Indent(line);
    const std::string content = line.substr(indent);
    if (indent == 0) {
      if (in_item) out += ".PP\n";
      in_item = false;
      out += Roff(content) + "\n";
    } else if (indent == 2) {
      const size_t gap = content.find("  ");
      const std::string tag = content.substr(0, gap);
      const size_t text =
          gap == std::string::npos ? content.size() : content.find_first_not_of(' ', gap);
      out += ".TP\n\\fB" + Roff(tag) + "\\fR\n";
      if (text != std::string::npos && text < content.size()) {
        out += Roff(content.substr(text)) + "\n";
      }
      in_item = true;
    } else {
      out += Roff(content) + "\n";
    }
  }
  return out;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: pagelore-man-page TEMPLATE OUTPUT [NAME=VALUE...]\n";
    return 2;
  }
  std::ifstream template_file(argv[1]);
  if (!template_file) {
    std::cerr << "pagelore-man-page: cannot read " << argv[1] << "\n";
    return 1;
  }

  std::string description, options, exit_status;
  for (const Block& block : Blocks(pagelore::HelpText())) {
    const std::string& first = block.lines.front();
    if (StartsWith(first, "Usage:")) continue;  // the template has the synopsis
    if (StartsWith(first, "Options")) {
      options += BlockToRoff(block);
    } else if (StartsWith(first, "Exit status")) {
      exit_status += BlockToRoff(block);
    } else {
      description += BlockToRoff(block);
    }
  }
  std::string version = pagelore::VersionText();
  version = version.substr(version.rfind(' ') + 1);
  while (!version.empty() && version.back() == '\n') version.pop_back();

  std::vector<std::pair<std::string, std::string>> values = {{"@VERSION@", version}};
  for (int i = 3; i < argc; ++i) {
    const std::string pair = argv[i];
    const size_t equals = pair.find('=');
    if (equals == std::string::npos) continue;
    values.emplace_back("@" + pair.substr(0, equals) + "@", Roff(pair.substr(equals + 1)));
  }

  std::ostringstream page;
  std::string line;
  while (std::getline(template_file, line)) {
    if (line == "@DESCRIPTION@") {
      page << description;
    } else if (line == "@OPTIONS@") {
      page << options;
    } else if (line == "@EXIT_STATUS@") {
      page << exit_status;
    } else {
      for (const auto& [name, value] : values) {
        for (size_t at; (at = line.find(name)) != std::string::npos;)
          line.replace(at, name.size(), value);
      }
      page << line << "\n";
    }
  }
  if (options.empty() || exit_status.empty()) {
    std::cerr << "pagelore-man-page: --help has no \"Options\" or \"Exit status\" block\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << page.str();
  out.close();
  if (!out) {
    std::cerr << "pagelore-man-page: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
