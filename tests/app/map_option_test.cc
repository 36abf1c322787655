// --map=FILE through the real executable, with no display: the PNG and SVG pictures read back,
// option errors, and map files that cannot or must not be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"
#include "stats/statistics_table.h"
#include "tests/app/run_pagelore.h"
#include "tests/fixtures/database_builder.h"
#include "view/page_map_picture.h"

namespace pagelore {
namespace {

using testing::DatabaseBuilder;
using testing::Pagelore;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

const std::string kSample = PAGELORE_SAMPLES_DIR "/sample.fdb";

RunOptions InDir(const std::string& dir) {
  RunOptions options;
  options.working_dir = dir;
  return options;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

QRgb Rgb(uint32_t color) {
  return 0xFF000000u | color;
}

// The picture in a file, PNG or SVG, as pixels of the PNG's size.
QImage ReadPicture(const std::string& path) {
  const std::string bytes = ReadFile(path);
  const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QImage image;
  if (image.loadFromData(data, "PNG")) return image;
  QSvgRenderer svg(data);
  if (!svg.isValid()) return {};
  image = QImage(svg.viewBox().size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  svg.render(&painter);
  return image;
}

// The colour of the picture's cell `cell` of a map of `cells` cells, at its centre.
QRgb CellColor(const QImage& picture, uint32_t cells, uint32_t cell) {
  const MapLayout layout = MapFileLayout(cells);
  return picture.pixel(MapFileGridOrigin() + layout.CellRect(cell).center());
}

// A million pages of 1024 bytes (a sparse gigabyte), 16 to a cell: records in cell 1, one page
// of no known type in the middle, the last pages marked free.
constexpr uint32_t kBigPages = 1u << 20;
constexpr uint32_t kBigCells = 65536;
constexpr uint32_t kBadPage = 500'000;

DatabaseBuilder BigDatabase() {
  DatabaseBuilder db(1024, kBigPages);
  db.Types(16, 31, 5).Type(kBadPage, 200).FreeRange(kBigPages - 8192, kBigPages - 1);
  return db;
}

// The last cell of `db` with no inventory page among its pages: one of free pages only.
uint32_t LastPlainCell(const DatabaseBuilder& db, uint32_t pages_per_cell) {
  const std::vector<uint32_t> inventory = db.InventoryPages();
  uint32_t cell = kBigCells - 1;
  while (std::any_of(inventory.begin(), inventory.end(),
                     [&](uint32_t p) { return p / pages_per_cell == cell; })) {
    --cell;
  }
  return cell;
}

TEST(MapOptionTest, PngAndSvgOfAMillionPagesShowTheBadPageAndTheFreeEnd) {
  TempDir dir;
  const DatabaseBuilder db = BigDatabase();
  db.Write(dir.File("big.fdb"));
  const uint32_t free_cell = LastPlainCell(db, 16);
  ASSERT_GT(free_cell, (kBigPages - 8192) / 16);
  for (const char* name : {"map.png", "map.svg", "MAP.SVG"}) {
    SCOPED_TRACE(name);
    // Not even a display named in the environment keeps the picture from being drawn offscreen.
    RunOptions options;
    options.env = {"QT_QPA_PLATFORM=xcb", "DISPLAY=:97"};
    const RunResult r = Pagelore(
        {"--cached", "--map=" + dir.File(name), dir.File("big.fdb"), dir.File("out.txt")}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The corruption report and nothing from Qt.
    EXPECT_EQ(r.err.rfind("pagelore: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(Exists(dir.File("out.txt")));
    const QImage picture = ReadPicture(dir.File(name));
    ASSERT_FALSE(picture.isNull());
    const QSize grid = MapFileLayout(kBigCells).size();
    EXPECT_EQ(grid, QSize(512, 512));
    EXPECT_EQ(picture.width(), grid.width() + 2 * MapFileGridOrigin().x());
    EXPECT_GT(picture.height(), MapFileGridOrigin().y() + grid.height());
    EXPECT_EQ(CellColor(picture, kBigCells, kBadPage / 16), Rgb(kBadCellColor));
    EXPECT_EQ(CellColor(picture, kBigCells, 1), Rgb(BarColor(pkData)));
    EXPECT_EQ(CellColor(picture, kBigCells, free_cell), Rgb(BarColor(pkUnused)));
  }
  // A vector file of 65536 cells stays the size of a picture, not of a document.
  EXPECT_LT(ReadFile(dir.File("map.svg")).size(), 1'000'000u);
}

TEST(MapOptionTest, SampleDatabaseMapBesideEachOutputFormat) {
  TempDir dir;
  for (const char* format : {"--format=text", "--format=json"}) {
    SCOPED_TRACE(format);
    const RunResult r = Pagelore({format, "--map=" + dir.File("sample.png"), kSample, "-"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.out.empty());
    const QImage picture = ReadPicture(dir.File("sample.png"));
    const uint32_t cells = 828;  // a page per cell: 32 to a line, 16 pixels each
    EXPECT_EQ(MapFileLayout(cells).size(), QSize(512, 26 * 16));
    EXPECT_EQ(CellColor(picture, cells, 0), Rgb(BarColor(pkHeader)));
    EXPECT_EQ(picture.pixel(MapFileGridOrigin() + QPoint(511, 26 * 16 - 1)), qRgb(255, 255, 255))
        << "nothing right of the last page";
  }
}

TEST(MapOptionTest, OptionErrorsScanNothing) {
  const char* const kBad[] = {"--map=",     "--map",       "--map=map.jpg", "--map=map.png.txt",
                              "--map=.png", "--map=map.pn"};
  for (const char* option : kBad) {
    SCOPED_TRACE(option);
    TempDir dir;
    const RunResult r = Pagelore({option, kSample, dir.File("out.txt")});
    EXPECT_EQ(r.exit_code, kExitBadOptions);
    EXPECT_EQ(r.err.rfind("pagelore: option --map takes a file name ending in .png or .svg: \"" +
                              std::string(option) + "\"\nUsage: pagelore ",
                          0),
              0u)
        << r.err;
    EXPECT_FALSE(Exists(dir.File("out.txt")));
  }
  EXPECT_EQ(MapFileFormat("a.Png"), "png");
  EXPECT_EQ(MapFileFormat("dir.svg/a.sVg"), "svg");
  EXPECT_EQ(MapFileFormat("a.svgz"), "");
}

TEST(MapOptionTest, MapsThatMustNotOrCannotBeWritten) {
  TempDir dir;
  DatabaseBuilder(4096, 64).Types(2, 40, 5).Write(dir.File("db.fdb"));
  const std::string before = ReadFile(dir.File("db.fdb"));
  std::filesystem::create_symlink(dir.File("db.fdb"), dir.File("db.png"));

  struct Case {
    const char* what;
    std::string map;
    std::string output;
    std::string message;  // standard error, from its start
    bool table_written;
  };
  const Case kCases[] = {
      {"the database through a link", dir.File("db.png"), dir.File("out.txt"),
       "pagelore: Cannot create file \"" + dir.File("db.png") +
           "\". It is the database file, which is never written to.\n",
       false},
      {"the output file", dir.File("out.svg"), dir.File("out.svg"),
       "pagelore: Cannot create file \"" + dir.File("out.svg") +
           "\". It is also the output file.\n",
       false},
      {"a missing folder", dir.File("no/such/map.png"), dir.File("out.txt"),
       "pagelore: Cannot create file \"" + dir.File("no/such/map.png") + "\".", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.File("out.txt"));
    const RunResult r = Pagelore({"--map=" + c.map, dir.File("db.fdb"), c.output});
    EXPECT_EQ(r.exit_code, kExitOutputFailed);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Exists(dir.File("out.txt")), c.table_written);
  }
  EXPECT_EQ(ReadFile(dir.File("db.fdb")), before);
}

// Both files are first written under a temporary name beside them, which once made names of
// 248 to 255 bytes fail with "File name too long".
TEST(MapOptionTest, EveryFileNameTheFileSystemTakesIsWritten) {
  TempDir dir;
  DatabaseBuilder(4096, 64).Types(2, 40, 5).Write(dir.File("db.fdb"));
  auto name = [](size_t length, const std::string& ending) {
    return std::string(length - ending.size(), 'n') + ending;
  };
  std::string two_byte;  // 254 bytes of "é"
  for (int i = 0; i < 127; ++i) two_byte += "\xC3\xA9";
  struct Case {
    const char* what;
    std::string output;
    std::string map;  // a map's name must end in .png: 5 bytes at least
  };
  const Case kCases[] = {
      {"1", name(1, ""), name(5, ".png")},
      {"200", name(200, ""), name(200, ".png")},
      {"247", name(247, ""), name(247, ".png")},
      {"248", name(248, ""), name(248, ".png")},
      {"255", name(255, ""), name(255, ".png")},
      {"255 bytes of two-byte characters", two_byte + "x", two_byte.substr(4) + "x.png"},
  };
  int folder = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string here = dir.File(std::to_string(++folder));
    std::filesystem::create_directory(here);
    const RunResult r = Pagelore({"--map=" + c.map, dir.File("db.fdb"), c.output}, InDir(here));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(here + "/" + c.output).rfind("Pages\t", 0), 0u);
    EXPECT_FALSE(ReadPicture(here + "/" + c.map).isNull());
    std::vector<std::string> names;  // and no temporary file left
    for (const auto& entry : std::filesystem::directory_iterator(here)) {
      names.push_back(entry.path().filename().string());
    }
    std::vector<std::string> expected = {c.map, c.output};
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

TEST(MapOptionTest, NoMapWhenNoPageWasRead) {
  TempDir dir;
  DatabaseBuilder(1024, 4).StoredPageSize(512).Write(dir.File("small.fdb"));
  // A header as long as the file, too short for a page of its size.
  DatabaseBuilder(4096, 1).Write(dir.File("short.fdb"));
  ASSERT_EQ(::truncate(dir.File("short.fdb").c_str(), 1024), 0);
  const char* const kDatabases[] = {"small.fdb", "missing.fdb", "short.fdb"};
  for (const char* database : kDatabases) {
    SCOPED_TRACE(database);
    const RunResult r =
        Pagelore({"--map=" + dir.File("map.png"), dir.File(database), dir.File("out.txt")});
    EXPECT_EQ(r.exit_code, std::string(database) == "short.fdb" ? 0 : 1);
    EXPECT_NE(r.err.find("pagelore: No page map written to \"" + dir.File("map.png") +
                         "\": no page of the database was counted.\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(Exists(dir.File("out.txt")));
    EXPECT_FALSE(Exists(dir.File("map.png")));
  }
}

}  // namespace
}  // namespace pagelore

// Reading the pictures back needs Qt's fonts and image formats, offscreen.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
