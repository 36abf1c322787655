/*
 * Turns the decoded fields of a database header into a text report and a JSON object. Small
 * functions word single facts, such as the version, the implementation, the attributes, a date or
 * a GUID, and both outputs share them so that they agree. Verdict draws conclusions from the
 * transaction counters and state flags, and HeaderLines pairs labels with values by group;
 * RenderHeaderText lays out both. RenderHeaderJson formats the fields itself and takes only the
 * verdict sentences whole. The header is only read, but its `layout` must be set, because the GUID
 * form and the variable item types depend on it.
 */
#include "stats/header_report.h"

#include <cstdio>
#include <string_view>

#include "stats/machine_output.h"

namespace pagelore {

namespace {

// Firebird's names for the implementation codes of ODS 12 on, indexed by code.
constexpr const char* kHardware[] = {
    "Intel/i386", "AMD/Intel/x64", "UltraSparc",  "PowerPC", "PowerPC64", "MIPSEL",   "MIPS",
    "ARM",        "IA64",          "s390",        "s390x",   "SH",        "SHEB",     "HPPA",
    "Alpha",      "ARM64",         "PowerPC64el", "M68k",    "RiscV64",   "MIPS64EL", "LOONGARCH"};
// The position of a name is its code, so a new name can only go at the end: one inserted earlier
// would rename every code after it.
constexpr const char* kOperatingSystems[] = {"Windows", "Linux", "Darwin",  "Solaris", "HPUX",
                                             "AIX",     "MVS",   "FreeBSD", "NetBSD"};
constexpr const char* kCompilers[] = {"MSVC", "gcc", "xlC", "aCC", "SunStudio", "icc"};
constexpr const char kUnknownCode[] = "** Unknown **";

// N is deduced from the table passed in, so the bound follows the table when names are added. With
// the six compiler names, code 5 gives "icc" and code 6 the unknown text.
template <size_t N>
const char* Name(const char* const (&names)[N], uint8_t code) {
  return code < N ? names[code] : kUnknownCode;
}

// Indexed by month minus one; CreationDateText reads it only for a valid date.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string Hex2(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string Number(uint64_t value) {
  return std::to_string(value);
}

// Returns null both for an online database and for an unknown mode, so a caller that must tell
// these apart has to look at the mode itself.
const char* ShutdownWords(ShutdownMode mode) {
  switch (mode) {
    case ShutdownMode::kMulti:
      return "multi-user maintenance";
    case ShutdownMode::kSingle:
      return "single-user maintenance";
    case ShutdownMode::kFull:
      return "full shutdown";
    default:
      return nullptr;
  }
}

const char* GroupTitle(HeaderGroup group) {
  switch (group) {
    case HeaderGroup::kFile:
      return "File";
    case HeaderGroup::kTransactions:
      return "Transactions";
    case HeaderGroup::kAttributes:
      return "Attributes";
    case HeaderGroup::kVariableData:
      return "Variable header data";
  }
  return "";
}

// An absent value becomes null, which keeps it distinct from a stored 0.
std::string JsonNumberOrNull(const std::optional<uint64_t>& value) {
  return value ? std::to_string(*value) : "null";
}

}  // namespace

std::string OdsVersionText(const HeaderFields& header) {
  return std::to_string(header.ods_major) + "." + std::to_string(header.ods_minor);
}

std::string ImplementationText(const HeaderFields& header) {
  // The four bytes are hardware, operating system, compiler and flags, in that order. Bytes 1, 1,
  // 1, 0 give "HW=AMD/Intel/x64 little-endian OS=Linux CC=gcc".
  if (header.cpu_os_cc_compat) {
    const auto& c = *header.cpu_os_cc_compat;
    const bool big = (c[3] & ods::kHdrCompatBigEndian) != 0;
    return std::string("HW=") + Name(kHardware, c[0]) + (big ? " big" : " little") +
           "-endian OS=" + Name(kOperatingSystems, c[1]) + " CC=" + Name(kCompilers, c[2]);
  }
  // A single implementation number is printed as it is, because the name tables above do not apply
  // to it. With neither form present the text is empty.
  if (header.implementation_id) return "ID " + std::to_string(*header.implementation_id);
  return "";
}

std::vector<std::string> AttributeWords(const HeaderFields& h) {
  std::vector<std::string> words;
  if (h.force_write) words.emplace_back("force write");
  if (h.no_reserve) words.emplace_back("no reserve");
  if (h.active_shadow) words.emplace_back("active shadow");
  if (h.encrypted) words.emplace_back("encrypted");
  if (h.crypt_process) words.emplace_back("crypt process");
  // The plugin matters during decryption too, when the process flag can be set without the
  // encrypted flag.
  if (h.encrypted || h.crypt_process) words.push_back("plugin " + h.crypt_plugin);
  // The unknown state is tested first because ShutdownWords returns null for it, and the raw
  // number would then go unreported. An online database passes both tests and adds no word.
  if (h.shutdown == ShutdownMode::kUnknown) {
    words.push_back("wrong shutdown state " + std::to_string(h.shutdown_raw));
  } else if (const char* shutdown = ShutdownWords(h.shutdown)) {
    words.emplace_back(shutdown);
  }
  if (h.read_only) words.emplace_back("read only");
  switch (h.backup) {
    case BackupMode::kLock:
      words.emplace_back("backup lock");
      break;
    case BackupMode::kMerge:
      words.emplace_back("backup merge");
      break;
    case BackupMode::kUnknown:
      words.push_back("wrong backup state " + std::to_string(h.backup_raw));
      break;
    // The normal state adds no word, and so does kNone for the replica mode below: the list names
    // only what departs from the ordinary.
    case BackupMode::kNormal:
      break;
  }
  switch (h.replica) {
    case ReplicaMode::kReadOnly:
      words.emplace_back("read-only replica");
      break;
    case ReplicaMode::kReadWrite:
      words.emplace_back("read-write replica");
      break;
    case ReplicaMode::kUnknown:
      words.push_back("wrong replica state " + std::to_string(h.replica_raw));
      break;
    case ReplicaMode::kNone:
      break;
  }
  return words;
}

std::string CreationDateText(const HeaderTimestamp& d) {
  // An invalid date has no usable calendar fields, so the stored day and time numbers are shown
  // instead. This test also protects the month lookup below.
  if (!d.valid) {
    return "(out of range: days " + std::to_string(d.days) + ", time " + std::to_string(d.ticks) +
           ")";
  }
  char text[64];
  // Day and hour are not padded, minutes and seconds are: "Mar 5, 2024 9:07:03".
  std::snprintf(text, sizeof text, "%s %d, %d %d:%02d:%02d", kMonths[d.month - 1], d.day, d.year,
                d.hour, d.minute, d.second);
  return text;
}

std::string CreationDateIso(const HeaderTimestamp& d) {
  // Callers get an empty string for an invalid date; RenderHeaderJson checks `valid` itself and
  // writes null instead.
  if (!d.valid) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return text;
}

std::string GuidText(const Guid& g, const HeaderFields& header) {
  std::string text = "{";
  // The same sixteen bytes are read differently by family: up to ODS 12 all of them as 16-bit
  // groups, later only the first eight, with the rest in stored order. Using the wrong branch
  // would swap digits within the last two parts.
  if (header.layout->family <= ods::OdsFamily::kOds12) {
    // Eight little-endian 16-bit groups: {1111 2222-3333-4444-5555-6666 7777 8888}.
    for (size_t i = 0; i < 8; ++i) {
      // A dash goes before groups 2 to 5 only, so groups 0 and 1 join into the first eight digits
      // and groups 5 to 7 into the last twelve.
      if (i == 2 || i == 3 || i == 4 || i == 5) text += '-';
      text += Hex4(static_cast<uint16_t>(g[2 * i] | (g[2 * i + 1] << 8)));
    }
  } else {
    // Data1 (32-bit), Data2, Data3 (16-bit, little-endian), then eight bytes as stored.
    text += Hex4(static_cast<uint16_t>(g[2] | (g[3] << 8)));
    // The low half of the 32-bit number follows the high half written just before. Stored bytes 78
    // 56 34 12 (hexadecimal) come out as "12345678".
    text += Hex4(static_cast<uint16_t>(g[0] | (g[1] << 8)));
    text += '-' + Hex4(static_cast<uint16_t>(g[4] | (g[5] << 8)));
    text += '-' + Hex4(static_cast<uint16_t>(g[6] | (g[7] << 8)));
    // From here the bytes are printed one at a time without swapping: two of them, a dash, then
    // the last six.
    text += '-' + Hex2(g[8]) + Hex2(g[9]) + '-';
    for (size_t i = 10; i < 16; ++i) text += Hex2(g[i]);
  }
  return text + "}";
}

uint64_t ActiveGap(const HeaderFields& h) {
  // The counters are unsigned, so a plain subtraction would wrap to a huge number when a header
  // has them out of order. Next 100 and oldest active 105 give 0.
  return h.next_transaction > h.oldest_active ? h.next_transaction - h.oldest_active : 0;
}

uint64_t SnapshotGap(const HeaderFields& h) {
  // Guarded like ActiveGap. This is the gap that Verdict compares with the sweep interval.
  return h.oldest_snapshot > h.oldest_transaction ? h.oldest_snapshot - h.oldest_transaction : 0;
}

std::string DamageText(const HeaderDamage& d) {
  // Every message ends with the byte offset, so that the spot can be found in a hex view of the
  // page.
  const std::string at = " (byte " + std::to_string(d.offset) + ")";
  const std::string clumplet = "variable header item " + std::to_string(d.clumplet_type);
  switch (d.kind) {
    case HeaderDamage::kClumpletPastPage:
      return "Header damaged: " + clumplet + " of length " + std::to_string(d.length) +
             " runs past the end of the page" + at + ".";
    case HeaderDamage::kNoClumpletEnd:
      return "Header damaged: the variable header data has no end before the end of the page" + at +
             ".";
    case HeaderDamage::kClumpletLength:
      return "Header damaged: " + clumplet + " has a wrong length, " + std::to_string(d.length) +
             at + ".";
    case HeaderDamage::kCreationDateOutOfRange:
      return "Header damaged: the creation date is out of range" + at + ".";
    case HeaderDamage::kTruncated:
      return "Header incomplete: the file ends before the header page does" + at + ".";
  }
  // Reached only by a kind that the switch does not name; the offset is still reported.
  return "Header damaged" + at + ".";
}

// The sentences have a fixed order: the two gaps and the sweep state are present for every header,
// then come warnings for the states that apply, and the header damage last.
std::vector<std::string> Verdict(const HeaderFields& h) {
  std::vector<std::string> v;
  const uint64_t active_gap = ActiveGap(h);
  const uint64_t snapshot_gap = SnapshotGap(h);
  v.push_back("Next transaction - oldest active: " + Number(active_gap) + ".");
  v.push_back("Oldest snapshot - oldest transaction: " + Number(snapshot_gap) + ".");
  // A header without an interval uses the default, while a stored 0 is kept and means that
  // sweeping is off. The wording in `stated` tells the reader which of the two was used.
  const uint32_t interval = h.sweep_interval.value_or(kDefaultSweepInterval);
  const std::string stated = h.sweep_interval ? "sweep interval " + Number(interval)
                                              : "default sweep interval " + Number(interval);
  // Zero has to be handled before the comparison, or any gap above 0 would be reported as a sweep
  // that is due.
  if (interval == 0) {
    v.emplace_back("Automatic sweep is disabled (sweep interval 0).");
  } else if (snapshot_gap > interval) {
    // The gap must exceed the interval: with an interval of 20000, a gap of 20000 is still within
    // it and 20001 is due.
    v.push_back("Automatic sweep is due: the gap " + Number(snapshot_gap) + " exceeds the " +
                stated + ".");
  } else {
    v.push_back("Automatic sweep is not due: the gap " + Number(snapshot_gap) + " is within the " +
                stated + ".");
  }
  if (!h.force_write) {
    v.emplace_back(
        "Warning: forced writes are off: a crash of the machine can lose or corrupt "
        "committed work.");
  }
  if (h.backup == BackupMode::kLock) {
    v.emplace_back(
        "Warning: the database is locked for backup: changes go to the difference "
        "file until it is unlocked.");
  } else if (h.backup == BackupMode::kMerge) {
    v.emplace_back("Warning: the difference file is being merged back into the database.");
  } else if (h.backup == BackupMode::kUnknown) {
    v.emplace_back("Warning: the backup state is unknown.");
  }
  if (h.shutdown != ShutdownMode::kOnline) {
    const char* words = ShutdownWords(h.shutdown);
    // An unknown mode has no words but still gets the warning, as "unknown mode", because anything
    // other than online counts as shut down here.
    v.push_back(std::string("Warning: the database is shut down (") +
                (words ? words : "unknown mode") + ").");
  }
  if (h.crypt_process) {
    // While the process runs, the encrypted flag tells its direction: set means encryption, clear
    // means decryption.
    v.push_back(std::string("Warning: ") + (h.encrypted ? "encryption" : "decryption") +
                " is in progress" +
                (h.crypt_page ? ", at page " + Number(*h.crypt_page) : std::string()) +
                ": the database is partly encrypted.");
  }
  for (const HeaderDamage& d : h.damage) v.push_back("Warning: " + DamageText(d));
  return v;
}

// The order of the calls matters only within a group, since RenderHeaderText picks out the lines
// group by group. That is why a File line can stand among the Transactions lines below.
std::vector<HeaderLine> HeaderLines(const HeaderFields& h) {
  std::vector<HeaderLine> lines;
  const auto add = [&](HeaderGroup group, std::string label, std::string value) {
    lines.push_back({group, std::move(label), std::move(value)});
  };
  using G = HeaderGroup;
  add(G::kFile, "Flags", Number(h.page_flags));
  add(G::kFile, "Generation", Number(h.generation));
  add(G::kFile, "System Change Number", Number(h.system_change_number));
  add(G::kFile, "Page size", std::to_string(h.page_size));
  add(G::kFile, "ODS version", OdsVersionText(h));
  add(G::kTransactions, "Oldest transaction", Number(h.oldest_transaction));
  add(G::kTransactions, "Oldest active", Number(h.oldest_active));
  add(G::kTransactions, "Oldest snapshot", Number(h.oldest_snapshot));
  add(G::kTransactions, "Next transaction", Number(h.next_transaction));
  if (h.sequence) add(G::kFile, "Sequence number", Number(*h.sequence));
  add(G::kTransactions, "Next attachment ID", Number(h.next_attachment_id));
  // Exactly one of the two lines is added. The label already says ID, so the bare number is used
  // and not the "ID ..." wording of ImplementationText.
  if (h.implementation_id) {
    add(G::kFile, "Implementation ID", std::to_string(*h.implementation_id));
  } else {
    add(G::kFile, "Implementation", ImplementationText(h));
  }
  add(G::kFile, "Shadow count", std::to_string(h.shadow_count));
  add(G::kFile, "Page buffers", Number(h.page_buffers));
  if (h.next_header_page) add(G::kFile, "Next header page", Number(*h.next_header_page));
  add(G::kFile, "Database dialect", std::to_string(h.dialect));
  if (h.guid) add(G::kFile, "Database GUID", GuidText(*h.guid, h));
  add(G::kFile, "Creation date", CreationDateText(h.creation_date));
  std::string attributes;
  for (const std::string& word : AttributeWords(h)) {
    attributes += (attributes.empty() ? "" : ", ") + word;
  }
  // Added even when there are no attributes, so this group has a line for every header.
  add(G::kAttributes, "Attributes", attributes);
  // A crypt page of 0 says something only if the database is encrypted or being converted; a
  // nonzero one is shown whatever the flags say.
  if (h.crypt_page && (h.crypt_process || h.encrypted || *h.crypt_page != 0)) {
    add(G::kAttributes, "Crypt page", Number(*h.crypt_page));
  }
  if (h.backup_pages && *h.backup_pages != 0) {
    add(G::kAttributes, "Backup pages", std::to_string(*h.backup_pages));
  }

  // The variable data in the page's order, as Firebird prints it; an item whose length did
  // not fit its type has no value and no line.
  const ods::HeaderLayout& l = *h.layout;
  // `clumplet_order` holds only types, while the continuation files and the unrecognized items
  // have lists of their own. These two counters step through those lists, which must therefore be
  // in the same order as the types.
  size_t file = 0;
  size_t other = 0;
  const auto var = [&](const char* label, std::string value) {
    add(G::kVariableData, label, std::move(value));
  };
  // The types are compared with the layout's values, not with constants, so that each header is
  // read by the numbering of its own layout. The first match wins.
  for (const uint8_t type : h.clumplet_order) {
    if (type == l.clumplet_root_file_name && h.root_file_name) {
      var("Root file name", *h.root_file_name);
    } else if (type == l.clumplet_file) {
      // The bound matters because a file item without a stored name still appears in the order; it
      // then gives no line.
      if (file < h.continuation_files.size())
        var("Continuation file", h.continuation_files[file++]);
    } else if (type == l.clumplet_last_page) {
      if (h.last_page) var("Last logical page", Number(*h.last_page));
    } else if (type == l.clumplet_sweep_interval) {
      if (h.sweep_interval) var("Sweep interval", Number(*h.sweep_interval));
    } else if (type == l.clumplet_difference_file) {
      if (h.difference_file) var("Backup difference file", *h.difference_file);
    } else if (type == l.clumplet_backup_guid) {
      if (h.backup_guid) var("Database backup GUID", GuidText(*h.backup_guid, h));
    } else if (type == l.clumplet_crypt_key) {
      if (h.crypt_key) var("Encryption key name", *h.crypt_key);
    } else if (type == l.clumplet_crypt_hash) {
      if (h.crypt_hash) var("Key hash", *h.crypt_hash);
    } else if (type == l.clumplet_crypt_checksum) {
      if (h.crypt_checksum) var("Crypt checksum", *h.crypt_checksum);
    } else if (type == l.clumplet_db_guid) {
      if (h.database_guid) var("Database GUID", GuidText(*h.database_guid, h));
    } else if (type == l.clumplet_repl_seq) {
      if (h.replication_sequence) var("Replication sequence", Number(*h.replication_sequence));
    } else if (other < h.other_clumplets.size()) {
      // An item of no recognized type is shown by its type number and length only, as its content
      // cannot be interpreted.
      const OtherClumplet& o = h.other_clumplets[other++];
      add(G::kVariableData, "Encoded option " + std::to_string(o.type),
          "length " + std::to_string(o.length));
    }
  }
  return lines;
}

std::string RenderHeaderText(const std::string& path, const HeaderFields& header) {
  constexpr size_t kLabelWidth = 24;
  std::string text = "Database \"" + path + "\"\n\nVerdict:\n";
  for (const std::string& sentence : Verdict(header)) text += "    " + sentence + "\n";
  // Built once and scanned again for each group below, which keeps the order of the lines within
  // every group.
  const std::vector<HeaderLine> lines = HeaderLines(header);
  for (HeaderGroup group : {HeaderGroup::kFile, HeaderGroup::kTransactions,
                            HeaderGroup::kAttributes, HeaderGroup::kVariableData}) {
    text += std::string("\n") + GroupTitle(group) + ":\n";
    bool any = false;
    for (const HeaderLine& line : lines) {
      if (line.group != group) continue;
      any = true;
      std::string label = line.label;
      // Short labels are padded so that the values line up; a label longer than the column is kept
      // whole, as resize would otherwise cut it.
      if (label.size() < kLabelWidth) label.resize(kLabelWidth, ' ');
      text += "    " + label + " " + line.value + "\n";
    }
    // An empty group keeps its title and says so, which shows that the data is absent and not
    // forgotten.
    if (!any) text += "    (none)\n";
  }
  return text;
}

// `indent` is the indentation of the line on which the object starts. The opening brace gets none,
// so the object can follow a key directly, and the fields sit two spaces deeper.
std::string RenderHeaderJson(const HeaderFields& h, const std::string& indent) {
  const std::string in = indent + "  ";
  std::string out = "{";
  bool first = true;
  // The second argument must already be JSON: numbers go in as they are, and text has to pass
  // through JsonString first. The separator is written before each field except the first, so no
  // comma is left at the end.
  const auto field = [&](std::string_view name, const std::string& json) {
    out += first ? "\n" : ",\n";
    first = false;
    out += in + JsonString(name) + ": " + json;
  };
  const auto list = [](const std::vector<std::string>& items) {
    std::string json = "[";
    for (size_t i = 0; i < items.size(); ++i) json += (i ? ", " : "") + JsonString(items[i]);
    return json + "]";
  };
  field("flags", Number(h.page_flags));
  field("generation", Number(h.generation));
  field("system_change_number", Number(h.system_change_number));
  field("page_size", std::to_string(h.page_size));
  field("ods_version", JsonString(OdsVersionText(h)));
  field("oldest_transaction", Number(h.oldest_transaction));
  field("oldest_active", Number(h.oldest_active));
  field("oldest_snapshot", Number(h.oldest_snapshot));
  field("next_transaction", Number(h.next_transaction));
  field("sequence_number",
        JsonNumberOrNull(h.sequence ? std::optional<uint64_t>(*h.sequence) : std::nullopt));
  field("next_attachment_id", Number(h.next_attachment_id));
  field("implementation", JsonString(ImplementationText(h)));
  field("shadow_count", std::to_string(h.shadow_count));
  field("page_buffers", Number(h.page_buffers));
  field("next_header_page",
        JsonNumberOrNull(h.next_header_page ? std::optional<uint64_t>(*h.next_header_page)
                                            : std::nullopt));
  field("database_dialect", std::to_string(h.dialect));
  // An invalid date becomes null; the raw numbers appear only in the text report's line.
  field("creation_date",
        h.creation_date.valid ? JsonString(CreationDateIso(h.creation_date)) : "null");
  field("attributes", list(AttributeWords(h)));
  // Null means that the header states no interval. The verdict below still works with the default
  // in that case, and its sentence says so.
  field("sweep_interval",
        JsonNumberOrNull(h.sweep_interval ? std::optional<uint64_t>(*h.sweep_interval)
                                          : std::nullopt));
  field("files", list(h.continuation_files));
  // The same condition as for the plugin in AttributeWords. Otherwise the key is still written, as
  // null, so the set of top-level keys is the same for every header.
  if (h.encrypted || h.crypt_process) {
    const auto text_or_null = [](const std::optional<std::string>& s) {
      return s ? JsonString(*s) : std::string("null");
    };
    field(
        "encryption",
        "{\"plugin\": " + JsonString(h.crypt_plugin) +
            ", \"key_name\": " + text_or_null(h.crypt_key) +
            ", \"key_hash\": " + text_or_null(h.crypt_hash) + ", \"progress_page\": " +
            JsonNumberOrNull(h.crypt_page ? std::optional<uint64_t>(*h.crypt_page) : std::nullopt) +
            "}");
  } else {
    field("encryption", "null");
  }
  field("verdict", list(Verdict(h)));
  // The closing brace returns to the caller's indentation, and no line end follows, so the caller
  // can add a comma.
  return out + "\n" + indent + "}";
}

}  // namespace pagelore
