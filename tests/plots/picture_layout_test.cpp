// The layout of every picture the plot commands draw, read from what the canvas drew
// (tarbek-run --plot-boxes): no text is clipped by the picture's frame or drawn over another
// text or over a key's mark, and each histogram bar stands between the axis positions of its
// bin's limits (interval bins) or centred on its value's tick (whole numbers), to the pixel.
// Every command runs at the default size and at two others that --plot-size allows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

struct Item {
  char kind = 't';
  int l = 0, t = 0, r = 0, b = 0;
  int red = 0, green = 0, blue = 0;
  int pen_width = 0;
  int escapement = 0;
  std::string text;
  bool Overlaps(const Item& o) const { return l < o.r && o.l < r && t < o.b && o.t < b; }
};

struct Picture {
  std::string name;
  int width = 0, height = 0, kind = 0, layout = 0;
  std::vector<Item> items;
};

Picture ReadBoxes(const fs::path& path) {
  Picture p;
  p.name = path.filename().string();
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::sscanf(line.c_str(), "size %d %d kind %d layout %d", &p.width, &p.height, &p.kind,
              &p.layout);
  while (std::getline(in, line)) {
    Item it;
    const std::size_t bar = line.find('|');
    std::istringstream fields(line.substr(0, bar));
    int pr = 0, pg = 0, pb = 0;
    fields >> it.kind >> it.l >> it.t >> it.r >> it.b >> it.red >> it.green >> it.blue >>
        it.pen_width >> pr >> pg >> pb >> it.escapement;
    if (bar != std::string::npos) it.text = line.substr(bar + 1);
    p.items.push_back(it);
  }
  return p;
}

// Runs the command text with tarbek-run at the size and reads the pictures' records.
std::vector<Picture> RunAndRead(const std::string& commands, const std::string& size,
                                std::string& errors) {
  const fs::path work =
      fs::temp_directory_path() / ("tbk_layout_" + std::to_string(getpid()) + "_" + size);
  fs::remove_all(work);
  fs::create_directories(work / "pictures");
  {
    std::ofstream f(work / "run.tbk");
    f << commands << "\n";
  }
  const std::string command =
      "cd '" + std::string(TBK_SOURCE_DIR) + "/tests/plots' && SOURCE_DATE_EPOCH=0 '" +
      TBK_RUN_PATH + "' '" + (work / "run.tbk").string() + "' --plot-boxes --plot-size " + size +
      " --plots '" + (work / "pictures").string() + "' > '" + (work / "output").string() + "' 2>&1";
  std::system(command.c_str());
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(work / "pictures"))
    if (e.path().extension() == ".boxes") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<Picture> out;
  for (const fs::path& f : files) out.push_back(ReadBoxes(f));
  std::ifstream log(work / "output");
  errors.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  fs::remove_all(work);
  return out;
}

std::string Describe(const Item& it) {
  return "'" + it.text + "' [" + std::to_string(it.l) + "," + std::to_string(it.t) + " - " +
         std::to_string(it.r) + "," + std::to_string(it.b) + "]";
}

bool Blank(const std::string& s) {
  return s.find_first_not_of(' ') == std::string::npos;
}

// No text leaves the picture or overlaps another text.
void ExpectTextsInsideAndApart(const Picture& p, const std::string& where) {
  std::vector<const Item*> texts;
  for (const Item& it : p.items)
    if (it.kind == 't' && !Blank(it.text)) texts.push_back(&it);
  for (const Item* a : texts)
    EXPECT_TRUE(a->l >= 0 && a->t >= 0 && a->r <= p.width && a->b <= p.height)
        << where << ": " << Describe(*a) << " is clipped by the frame " << p.width << "x"
        << p.height;
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (std::size_t j = i + 1; j < texts.size(); ++j)
      EXPECT_FALSE(texts[i]->Overlaps(*texts[j]))
          << where << ": " << Describe(*texts[i]) << " overlaps " << Describe(*texts[j]);
}

// The marks of a key (small shapes beside a text of the key) never lie under a text.
void ExpectKeyMarksApartFromTexts(const Picture& p, const std::string& where,
                                  const std::vector<std::string>& key_texts) {
  for (const std::string& key : key_texts) {
    const Item* label = nullptr;
    for (const Item& it : p.items)
      if (it.kind == 't' && it.text.find(key) != std::string::npos) label = &it;
    ASSERT_NE(label, nullptr) << where << ": no key text '" << key << "'";
    for (const Item& it : p.items) {
      if (it.kind == 't' || it.kind == 'f') continue;
      const int w = std::abs(it.r - it.l), h = std::abs(it.b - it.t);
      const int size = std::max(label->b - label->t, 4);
      if (w > 3 * size || h > 3 * size) continue;  // not a mark of a key
      Item box = it;
      if (it.kind == 'l') {
        box.l = std::min(it.l, it.r);
        box.r = std::max(it.l, it.r) + 1;
        box.t = std::min(it.t, it.b);
        box.b = std::max(it.t, it.b) + 1;
      }
      EXPECT_FALSE(box.Overlaps(*label))
          << where << ": a mark [" << box.l << "," << box.t << " - " << box.r << "," << box.b
          << "] lies under the key text " << Describe(*label);
    }
  }
}

// The bins of a histogram as the picture shows them: the panel, the bars and the labelled
// ticks below the panel.
struct HistogramGeometry {
  int L = 0, Tp = 0, B = 0;
  std::vector<const Item*> bars;
  std::vector<std::pair<int, std::string>> ticks;  // x and its label ("" when unlabelled)
};

bool IsSetFill(const Item& it) {
  static const int fills[][3] = {{212, 206, 76},  {89, 89, 89},  {127, 127, 127}, {166, 166, 166},
                                 {217, 217, 217}, {0, 0, 0},     {225, 81, 93},   {59, 209, 105},
                                 {79, 129, 189},  {229, 219, 9}, {13, 13, 13}};
  for (const auto& f : fills)
    if (it.red == f[0] && it.green == f[1] && it.blue == f[2]) return true;
  return false;
}

HistogramGeometry ReadHistogram(const Picture& p) {
  HistogramGeometry g;
  for (const Item& it : p.items) {
    if (it.kind == 'r' && it.red == 255 && it.green == 255 && it.blue == 255) {
      g.L = it.l;
      g.Tp = it.t;
      g.B = it.b - 1;
      break;
    }
  }
  for (const Item& it : p.items)
    if (it.kind == 'r' && IsSetFill(it) && it.t >= g.Tp && it.b <= g.B + 1 && it.l >= g.L)
      g.bars.push_back(&it);
  for (const Item& it : p.items) {
    if (it.kind != 'l' || it.l != it.r || it.t != g.B || it.b <= g.B) continue;
    // Its label: the text just below the axis nearest to it (labels are centred on their
    // ticks; blanks before a number move its ink to the right).
    std::string label;
    int distance = 1 << 30;
    for (const Item& t : p.items) {
      if (t.kind != 't' || t.t <= g.B || t.t >= g.B + 3 * (it.b - it.t)) continue;
      const int d = std::abs((t.l + t.r) / 2 - it.l);
      if (d < distance && d <= t.r - t.l) {
        distance = d;
        label = t.text;
      }
    }
    g.ticks.emplace_back(it.l, label);
  }
  std::sort(g.ticks.begin(), g.ticks.end());
  return g;
}

// Interval bins: the bars of bin k span the axis positions of limits k and k + 1, read from
// the axis's labelled ticks; exactly where a limit is a label's value, within a pixel
// elsewhere (the labels are rounded to three decimals).
void ExpectBarsOnLimits(const Picture& p, const std::string& where,
                        const std::vector<double>& limits) {
  const HistogramGeometry g = ReadHistogram(p);
  ASSERT_EQ(g.ticks.size(), 5u) << where;
  ASSERT_FALSE(g.bars.empty()) << where;
  std::vector<std::pair<double, double>> tick_values;
  for (const auto& [x, label] : g.ticks) {
    ASSERT_FALSE(label.empty()) << where << ": the tick at " << x << " has no label";
    tick_values.emplace_back(std::stod(label), x);
  }
  const double v0 = tick_values.front().first, v4 = tick_values.back().first;
  const int x0 = g.ticks.front().first, x4 = g.ticks.back().first;
  auto position = [&](double v, int& tolerance) {
    for (const auto& [value, x] : tick_values)
      if (std::abs(value - v) < 5e-4) {
        tolerance = 0;
        return x;
      }
    tolerance = 1;
    return x0 + (v - v0) / (v4 - v0) * (x4 - x0);
  };
  // A bin's sets share it in equal parts (a set without a count draws no bar): each bar
  // stands a whole number of bar widths from both limits of its bin.
  for (const Item* bar : g.bars) {
    const double centre = 0.5 * (bar->l + bar->r);
    bool found = false;
    for (std::size_t k = 0; k + 1 < limits.size() && !found; ++k) {
      int tl = 0, tr = 0;
      const double lo = position(limits[k], tl), hi = position(limits[k + 1], tr);
      if (centre < lo || centre > hi) continue;
      found = true;
      const int w = std::max(bar->r - bar->l, 1);
      const double before = (bar->l - lo) / w, after = (hi - bar->r) / w;
      const int sets = static_cast<int>(std::lround((hi - lo) / w));
      EXPECT_LE(std::abs(bar->l - lo - std::round(before) * w), tl + 0.5 + std::round(before))
          << where << ": a bar of bin " << k << " [" << bar->l << ", " << bar->r
          << "] does not start on its limit " << limits[k] << " at " << lo << " or " << sets
          << " shares of the bin from it";
      EXPECT_LE(std::abs(hi - bar->r - std::round(after) * w), tr + 0.5 + std::round(after))
          << where << ": a bar of bin " << k << " [" << bar->l << ", " << bar->r
          << "] does not end on its limit " << limits[k + 1] << " at " << hi << " or " << sets
          << " shares of the bin before it";
    }
    EXPECT_TRUE(found) << where << ": a bar [" << bar->l << ", " << bar->r << "] lies in no bin";
  }
}

// Whole-number bins: the bars of a value stand in a slot centred on its tick, to the pixel;
// the slot is the widest group of bars of one value, which its sets share in equal parts (a
// set without a count draws no bar).
void ExpectBarsOnTicks(const Picture& p, const std::string& where) {
  const HistogramGeometry g = ReadHistogram(p);
  ASSERT_FALSE(g.ticks.empty()) << where;
  ASSERT_FALSE(g.bars.empty()) << where;
  std::map<int, std::pair<int, int>> span;  // tick x: the bars' leftmost and rightmost edge
  auto tick_of = [&](const Item* bar) {
    int nearest = g.ticks.front().first;
    for (const auto& [x, label] : g.ticks)
      if (std::abs(x - (bar->l + bar->r) / 2) < std::abs(nearest - (bar->l + bar->r) / 2))
        nearest = x;
    return nearest;
  };
  int slot = 0;
  for (const Item* bar : g.bars) {
    auto [it, added] = span.try_emplace(tick_of(bar), bar->l, bar->r);
    it->second.first = std::min(it->second.first, bar->l);
    it->second.second = std::max(it->second.second, bar->r);
    slot = std::max(slot, it->second.second - it->second.first);
  }
  for (const auto& [x, edges] : span) {
    if (edges.second - edges.first != slot) continue;
    EXPECT_EQ(edges.first + edges.second, 2 * x)
        << where << ": the bars [" << edges.first << ", " << edges.second
        << "] are not centred on their tick at " << x;
  }
  for (const Item* bar : g.bars) {
    const int x = tick_of(bar), w = std::max(bar->r - bar->l, 1);
    const int from = bar->l - (x - slot / 2);
    EXPECT_LE(std::abs(from - static_cast<int>(std::lround(static_cast<double>(from) / w)) * w),
              1 + from / w)
        << where << ": the bar [" << bar->l << ", " << bar->r << "] is not a whole number of "
        << "bars from the left of the slot centred on its tick at " << x;
    EXPECT_LE(bar->r, x + slot / 2 + 1) << where;
  }
}

std::vector<double> EqualLimits(double lo, double hi, int nb) {
  std::vector<double> b;
  for (int k = 0; k <= nb; ++k) b.push_back(lo + (hi - lo) * k / nb);
  return b;
}

enum class Bars { kNone, kLimits, kTicks };

struct Case {
  std::string name;
  std::string commands;
  int pictures;  // how many the commands draw
  Bars bars = Bars::kNone;
  std::vector<double> limits = {};
  std::vector<std::string> key_texts = {};
};

const std::string kMtcars = "READ;FILE=../oracle/plotdata/mtcars.csv$\n";
const std::string kFaithful = "READ;FILE=../oracle/plotdata/histogram_faithful.csv$\n";

std::vector<Case> Cases() {
  // mtcars mpg runs from 10.4 to 33.9; faithful's eruptions from 1.6 to 5.1.
  return {
      {"histogram of intervals", kMtcars + "HISTOGRAM;Rhs=mpg;Int=8$", 1, Bars::kLimits,
       EqualLimits(10.4, 33.9, 8)},
      {"histogram of 40 default intervals with a normal curve",
       kFaithful + "HISTOGRAM;Rhs=erupt;Normal;Title=Eruptions;Subtitle=Old Faithful$", 1,
       Bars::kLimits, EqualLimits(1.6, 5.1, 40)},
      {"histogram with its kernel curve", kFaithful + "HISTOGRAM;Rhs=erupt;Kernel$", 1,
       Bars::kLimits, EqualLimits(1.6, 5.1, 40)},
      {"histogram with limits", kFaithful + "HISTOGRAM;Rhs=erupt;Limits=2,5;Int=8;Normal(R)$", 1,
       Bars::kLimits, EqualLimits(2.0, 5.0, 8)},
      {"histogram with a list of limits",
       kFaithful + "HISTOGRAM;Rhs=erupt;Limits=2,2.5,3,4$",
       1,
       Bars::kLimits,
       {2.0, 2.5, 3.0, 4.0, 5.0}},
      {"histogram with the box overlay", kFaithful + "HISTOGRAM;Rhs=waiting;Box;CON$", 1,
       Bars::kLimits, EqualLimits(43, 96, 40)},
      {"histogram of intervals by groups",
       kMtcars + "HISTOGRAM;Rhs=mpg;Int=8;Group=am;Title=Mileage by transmission$", 1,
       Bars::kLimits, EqualLimits(10.4, 33.9, 8)},
      {"histogram of whole numbers", kMtcars + "HISTOGRAM;Rhs=carb;Title=Carburettors$", 1,
       Bars::kTicks},
      {"histogram of whole numbers as proportions", kMtcars + "HISTOGRAM;Rhs=gear;PRO$", 1,
       Bars::kTicks},
      {"histogram of groups side by side",
       kMtcars + "HISTOGRAM;Rhs=carb;Group=gear;Title=Carburettors by gears$", 1, Bars::kTicks},
      {"histogram of stacked groups", kMtcars + "HISTOGRAM;Rhs=carb;Group=gear;Stack$", 1,
       Bars::kTicks},
      {"histogram of variables side by side", kMtcars + "HISTOGRAM;Rhs=carb,gear,cyl$", 1,
       Bars::kTicks},
      {"scatter with a fitted line", kMtcars + "PLOT;Lhs=wt;Rhs=mpg;Regress;Title=Mileage$", 1},
      {"two series over dates", kMtcars + "DATE;1950$\nPLOT;Rhs=mpg,qsec;Fill;Grid$", 1},
      {"needles", kMtcars + "PLOT;Lhs=wt;Rhs=hp;Posts$", 1},
      {"centipede", kMtcars + "PLOT;Lhs=mpg;Rhs=drat,wt;Centipede$", 1},
      {"two X-Y pairs", kMtcars + "PLOT;Lhs=wt,drat;Rhs=mpg,qsec;Title=Two pairs$", 1},
      {"strata with their key",
       kMtcars + "CREATE;cylclass=1+(cyl>4)+(cyl>6)$\nPLOT;Lhs=wt;Rhs=mpg;Str=cylclass$",
       1,
       Bars::kNone,
       {},
       {"CYLCLASS=1", "CYLCLASS=2", "CYLCLASS=3"}},
      {"a user legend",
       kMtcars + "PLOT;Lhs=wt;Rhs=mpg,qsec;Fill;Legend=Series;Text=Mileage\\Quarter mile;Lines$",
       1},
      {"scatter-plot matrix",
       kMtcars + "SPLOT;Rhs=mpg,hp,wt,qsec;Title=Cars;Subtitle=Four of the mtcars variables$", 1},
      {"box plots with their key",
       "READ;FILE=../oracle/plotdata/airquality.csv$\n"
       "BOXP;Rhs=Ozone,Wind,Temp,SolarR;Title=Air quality;"
       "Legend=R[Ozone]/O[Wind]/Y[Temp]/G[Solar]$",
       1,
       Bars::kNone,
       {},
       {"Ozone", "Wind", "Temp", "Solar"}},
      {"residual plot",
       "READ;FILE=../oracle/plotdata/cars.csv$\nREGRESS;Lhs=dist;Rhs=one,speed;Plot$", 1},
      {"CUSUM plots", "READ;FILE=../oracle/plotdata/nile.csv$\nREGRESS;Lhs=flow;Rhs=one;CUS$", 2},
      {"normal quantile plot",
       "READ;FILE=../oracle/plotdata/histogram_precip.csv$\nDSTAT;Rhs=precip;Plot$", 1},
      {"contour plot with its key",
       "CPLOT;Labels=a,b;Start=0,0;Fcn=a^2+2*b^2-a*b;Plot(a,b);Limits=-2,2,-1.5,1.5;Pts=41$",
       1,
       Bars::kNone,
       {},
       {"=  1.31500", "=  0.00000"}},
      {"survival and hazard",
       "READ;FILE=../oracle/duration/lung_plain.csv$\nSURVIVAL;Lhs=time,died;Plot$", 2},
      {"survival of a Cox model",
       "READ;FILE=../oracle/duration/lung_plain.csv$\nSURVIVAL;Lhs=time,died;Rhs=age;Plot$", 2},
      {"histogram of bins of equal shares", kFaithful + "HISTOGRAM;Rhs=erupt;Bin=0.1$", 1},
      {"histogram by groups with its box",
       kMtcars + "HISTOGRAM;Rhs=mpg;Group=am;CON;Box;Title=Mileage;Subtitle=by transmission$", 1},
      {"bubbles with labels",
       kMtcars + "SAMPLE;1-12$\nPLOT;Lhs=wt;Rhs=mpg;Bubble;Wts=hp;Labels=Mazda,MazdaW,Datsun,"
                 "Hornet,HornetS,Valiant,Duster,Merc240,Merc230,Merc280,Merc280C,Merc450$",
       1},
      {"list plot of a roster",
       "ROSTER;VALU;List=Low = 1\\High = 9\\Mid = 5\\Top = 7\\Base = 2$\n"
       "PLOT;List;Legend=Values;Line;Bars$",
       1},
      {"pens and a reference band",
       kMtcars + "PENS;PEN1=(GREEN,3,DOT);PEN2=(BLUE,1,DASH)$\n"
                 "PLOT;Lhs=wt;Rhs=mpg,qsec;Fill;Title=Pens;Bars=20;Spikes=3$",
       1},
      {"kernel densities",
       "READ;FILE=../oracle/descriptive/kernel_faithful.csv$\nKERNEL;Rhs=erupt,waiting$", 1},
      {"kernel regression and local fits",
       "READ;FILE=../oracle/descriptive/kernel_cars.csv$\nNPREG;Lhs=dist;Rhs=speed$\n"
       "LOWESS;Lhs=dist;Rhs=speed$",
       2},
      {"the spectrum",
       "READ;FILE=../oracle/descriptive/lh.csv$\nSPECTRAL;Rhs=lh;Window=Tukey;Truncate$", 1},
      {"function plot", "FPLOT;Labels=a;Start=0;Fcn=a^2-1;Plot(a);Limits=-1,2;Pts=13$", 1},
      {"box plots by strata",
       kMtcars + "CREATE;half=1+(_obsno>16)$\nDSTAT;Rhs=mpg;Str=half;BoxPlots$", 1},
  };
}

// Each command's pictures at 800 x 600, smaller and maximised.
// The cases at one size in one run, RESET between them (the pictures' numbers run on): the
// pictures of each case in turn, or none when the run drew other than the cases' sum.
std::vector<std::vector<Picture>> RunAllAndRead(const std::vector<Case>& cases,
                                                const std::string& size) {
  std::string commands, output;
  int count = 0;
  for (const Case& c : cases) {
    commands += c.commands + "\nRESET$\n";
    count += c.pictures;
  }
  const std::vector<Picture> all = RunAndRead(commands, size, output);
  if (static_cast<int>(all.size()) != count) return {};
  std::vector<std::vector<Picture>> out;
  auto next = all.begin();
  for (const Case& c : cases) {
    out.emplace_back(next, next + c.pictures);
    next += c.pictures;
  }
  return out;
}

TEST(PictureLayout, TextsApartBarsOnTheirLimits) {
  const std::vector<Case> cases = Cases();
  for (const std::string size : {"800x600", "640x480", "1600x1000"}) {
    // One run draws every case; when its count is off, each case runs alone, so that the
    // count names the case that drew too many or too few.
    const std::vector<std::vector<Picture>> shared = RunAllAndRead(cases, size);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      std::string output;
      const std::vector<Picture> pictures =
          shared.empty() ? RunAndRead(c.commands, size, output) : shared[i];
      const std::string where = c.name + " at " + size;
      EXPECT_EQ(static_cast<int>(pictures.size()), c.pictures) << where << "\n" << output;
      for (const Picture& p : pictures) {
        const std::string at = where + " (" + p.name + ")";
        ExpectTextsInsideAndApart(p, at);
        if (!c.key_texts.empty()) ExpectKeyMarksApartFromTexts(p, at, c.key_texts);
        if (c.bars == Bars::kLimits) ExpectBarsOnLimits(p, at, c.limits);
        if (c.bars == Bars::kTicks) ExpectBarsOnTicks(p, at);
      }
    }
  }
}

}  // namespace TBK_TEST_FILE
