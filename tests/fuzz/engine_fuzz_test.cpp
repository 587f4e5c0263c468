// Random and mutated command files and CSV data run through the whole engine, one case after
// another in this process, each from a freshly reset engine: no case may crash (a signal or a
// sanitizer's report ends the test), hang (a watchdog asks a case that runs longer than a
// few seconds to stop, as the user's Stop does, and ends the test when it goes on), grow without
// bound (the process's peak memory is checked after every case, and its address space limited where
// no sanitizer needs it), or leave its temporary command file behind. The seed is fixed, so a
// failure repeats; the case being run is kept in the build folder (fuzz_case), so the files of a
// case that crashed are there to read.
//
// The commands come from three sources: a small grammar of the commands this version serves
// (with good and bad values: data files, MATRIX and CALC, user functions and NLSQ/MINIMIZE,
// EXECUTE with the DO commands, SAVE/LOAD, APPEND/MERGE, DRAW and the estimators), the command
// files of the script and runner tests mutated byte by byte, and soups of the language's
// tokens. File names in the text are kept inside the case's own folder. A few cases, at fixed
// numbers, run a procedure that never ends by itself: the watchdog's stop must end it, as the
// user's Stop does, while a case that ignores the stop has hung.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fsrc/core/command_file_reads.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"
#include "platform/recio/units.h"

#if defined(__SANITIZE_ADDRESS__)
#define TBK_FUZZ_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TBK_FUZZ_UNDER_ASAN 1
#endif
#endif

namespace tbk {
namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

constexpr int kCases = 3000;
constexpr double kCaseWallSeconds = 120.0;  // a case waiting this long has hung too
constexpr double kCaseSeconds = 5.0;        // CPU seconds: asked to stop, then hung at twice this
constexpr long kPeakMemoryKb = 2L * 1024 * 1024;     // the process's peak resident size
constexpr long long kExtraAddressSpace = 2LL << 30;  // without a sanitizer: the hard limit

using Rng = std::mt19937_64;

std::size_t Pick(Rng& rng, std::size_t n) {
  return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}
template <typename T, std::size_t N>
const T& Pick(Rng& rng, const T (&items)[N]) {
  return items[Pick(rng, N)];
}
bool Chance(Rng& rng, int percent) {
  return static_cast<int>(Pick(rng, 100)) < percent;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------- data

const char* const kFields[] = {"1",
                               "2.5",
                               "-3",
                               "0",
                               "1e3",
                               "1e400",
                               "-1e-400",
                               "",
                               ".",
                               "NA",
                               "abc",
                               "\"1,000\"",
                               "nan",
                               "inf",
                               "-999",
                               "1D2",
                               "  7 ",
                               "x y",
                               "1.5.5",
                               "+",
                               "9999999999",
                               "2,5",
                               "\"q\"",
                               "_lbl",
                               "1e-310",
                               "1e9",
                               "3e9",
                               "1e309",
                               "123456789012345678901234567890123456789012345678901"};
const char* const kNames[] = {"x", "y", "z", "w", "id", "a b", "MY-VAR", "ONE", "sample", "b", ""};

std::string RandomCsv(Rng& rng) {
  const char delimiters[] = {',', ',', ',', '\t', ';', ' '};
  const char d = Pick(rng, delimiters);
  const std::size_t columns = 1 + Pick(rng, 6);
  std::string text;
  if (Chance(rng, 80)) {
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0) text += d;
      text += Chance(rng, 85) ? std::string(1, "xyzwvu"[c]) : std::string(Pick(rng, kNames));
    }
    text += Chance(rng, 10) ? "\r\n" : "\n";
  }
  const std::size_t rows = Pick(rng, 30);
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t n = columns;
    if (Chance(rng, 10)) n = Pick(rng, columns + 3);  // short and long rows
    for (std::size_t c = 0; c < n; ++c) {
      if (c > 0) text += d;
      text += Chance(rng, 75) ? std::to_string(static_cast<int>(Pick(rng, 200)) - 50)
                              : std::string(Pick(rng, kFields));
    }
    if (Chance(rng, 3)) text += '\0';
    text += Chance(rng, 5) ? "\n\n" : "\n";
  }
  if (Chance(rng, 5)) text += "ENDDATA\n";
  return text;
}

// ---------------------------------------------------------------- commands

const char* const kCommands[] = {
    "READ;FILE=data.csv$",
    "READ;FILE=\"data.csv\"$",
    "IMPORT;FILE=data.csv$",
    "READ;FILE=data.csv;NVAR=2;NOBS=3$",
    "READ;FILE=data.csv;NVAR=3;NOBS=5;FORMAT=(3F5.1)$",
    "READ;FILE=data.csv;NVAR=2;NOBS=2;FORMAT=(2F3.0);BLANKS$",
    "READ;FILE=data.csv;NAMES=2$",
    "READ;FILE=data.csv;LABELS=1$",
    "READ;FILE=data.csv;TAGS=x$",
    "READ;FILE=data.csv;RECODE(x(a=1,b=2))$",
    "READ;FILE=data.csv;MATRIX=m;NVAR=2;NOBS=2$",
    "READ;FILE=data.csv;BYVARIABLES;NVAR=2;NOBS=3$",
    "READ;FILE=data.csv;MISSINGVALUE=0$",
    "READ;FILE=bin.dat;FORMAT=BINARY;NVAR=2$",
    "READ;FILE=bin.dat;FORMAT=BIN;DOUBLE;NVAR=2;SIZE=3;COLS=1,3$",
    "READ;FILE=missing.csv$",
    "READ;NVAR=2;NOBS=3$\n1 2\n3 4\n5 6\n",
    "READ;NVAR=2$\n1,2\n3,4\nENDDATA\n",
    "READ;NVAR=2;NOBS=4$\n1 2\n",
    "CREATE;y=x*2+1$",
    "CREATE;z=log(x);q=sqr(y)$",
    "CREATE;IF(x>1)w=1;(ELSE)w=0$",
    "CREATE;a,b$",
    "CREATE;x(3)=7$",
    "CREATE;x(0)=7$",
    "CREATE;y=x[-1]$",
    "CREATE;[LAG]=0$",
    "CREATE;FILL;v=1/x$",
    "CREATE;n=Rnn(0,1)$",
    "CREATE;g=GROUPS(x):1$",
    "SAMPLE;1-3$",
    "SAMPLE;ALL$",
    "SAMPLE;2,4-5$",
    "SAMPLE;1-100000$",
    "REJECT;x>2$",
    "INCLUDE;x<1$",
    "INCLUDE;NEW;y>0$",
    "DELETE;y$",
    "DELETE;;;x$",
    "RENAME;x=q$",
    "REGRESS;Lhs=y;Rhs=one,x$",
    "REGRESS;Lhs=y;Rhs=one,x;Wts=x,N$",
    "REGRESS;Lhs=x;Rhs=x$",
    "REGRESS$",
    "REGRESS;Lhs=y;Rhs=one,x;Keep=f;Res=e$",
    "DSTAT;Rhs=x,y$",
    "NAMELIST;zz=x,y$",
    "DEFAULTS;Maxit=5$",
    "DEFINE;a b$",
    "OPEN;OUTPUT=out.txt$",
    "OPEN;EXPORT=exp.csv$",
    "OPEN;INPUT=nested.inc$",
    "OPEN;INPUT=case.tbk$",
    "OPEN;FILE=x$",
    "CLOSE$",
    "CLOSE;EXPORT$",
    "TYPE;hello$",
    "TITLE;A title$",
    "STRING;st1=abc$",
    "TYPE;\"ST1\"$",
    "PROC=p$",
    "ENDPROC",
    "PROC;DELETE=p$",
    "RESET",
    "TRACE",
    "NOTRACE",
    "VERSION",
    "SKIP",
    "NOSKIP",
    "TIME",
    "NOTIME",
    "SETPANEL;Group=x;Pds=t$",
    "CALC;a=1$",
    "MATRIX;m=[1,2/3,4]$",
    "DSTAT;Rhs=x;Title=t$",
    // Data files and projects.
    "APPEND;FILE=data.csv$",
    "APPEND;NVAR=2;NOBS=2;NAMES=1;FILE=data.csv$",
    "MERGE;GROUP(x)=x;NVAR=1;NOBS=3;NAMES=1;FILE=data.csv$",
    "MERGE;Key=x;FILE=small.csv$",
    "SAVE;FILE=proj$",
    "SAVE;FILE=proj.tpj$",
    "LOAD;FILE=proj.tpj$",
    "LOAD;FILE=data.csv$",
    "LOAD;FILE=bin.dat$",
    "OPEN;OUTPUT=data.csv$",
    "OPEN;EXPORT=small.csv$",
    "WRITE;x,y;FILE=w.csv$",
    "DRAW;N=10$",
    "DRAW;N=5;PDS=2;REP$",
    "DRAW;N=-3$",
    "DRAW;N=10;PDS=0$",
    // MATRIX and CALC.
    "MATRIX;LIST;a=[1,2/3,4];b=<a>;c=a*b'$",
    "MATRIX;MPUT=m1.mat$",
    "MATRIX;MPUT=\"two words-1.mat\"$",
    "MATRIX;MGET=m1.mat$",
    "MATRIX;MGET=data.csv$",
    "MATRIX;c=nosuch*2$",
    "MATRIX;c=zork(a)$",
    "MATRIX;xx=x'x;xy=x'y$",
    "MATRIX;LIST;q=QUAD(3,H);r=ROOT(0.5_0.3);i=IDEN(3);d=a(2,-1)$",
    "MATRIX;m=INIT(300,300,1)$",
    "MATRIX;c(1)=NORM(a);c(2)=CHNG(a)$",
    "MATRIX;EXPORT=a$",
    "MATRIX;DELETE a,b$",
    "CALC;LIST;k=k+1;q=Phi(1.96);r=Lgm(1e300)$",
    "CALC;LIST;Xbr(x);Sdv(y);Cor(x,y);Max(x)$",
    "CALC;k=1/0$",
    "CALC;LIST;Ctb(0.95,3);Ntb(0.975);Fds(1,2,3)$",
    // User functions and the nonlinear commands.
    "FUNCTION;Labels=a;Start=2;Fcn=a*x;Keep=f$",
    "FUNCTION;Labels=a,b;Start=1,0.5;Fcn=e=Exp(b*x)|a*e;Keep=g$",
    "NLSQ;Lhs=y;Fcn=a+b*x;Labels=a,b;Start=0,1$",
    "NLSQ;Lhs=y;Fcn=a*Exp(b*x);Labels=a,b;Start=1,0.1;Maxit=3$",
    "MINIMIZE;Labels=a,b;Start=0,0;Fcn=(a-1)^2+(b-2)^2$",
    "MAXIMIZE;Labels=b0;Start=0;Fcn=-(y-b0)^2$",
    "WALD;Labels=b1,b2;Start=0,1.5;Covariance=1,0,1;Fn1=b2-1$",
    // Procedures and their control.
    "PROC\nCALC;k=k+1$\nENDPROC\nEXEC;N=3$",
    "PROC\nDOFOR;1;i=1,3$\nCALC;k=i$\nENDDO;1$\nENDPROC\nEXEC$",
    "PROC\nDOUNTIL;1;k>=3$\nCALC;k=k+1$\nENDDO;1$\nENDPROC\nEXEC;Proc=nothing;k=0$\nEXEC$",
    "PROC\nGOTO;5;k>3$\nTYPE;on$\nLABEL;5$\nENDPROC\nEXEC$",
    "PROC\nREGRESS;Lhs=y;Rhs=one,x$\nENDPROC\nEXECUTE;N=5;Bootstrap=B$",
    "EXEC;N=0$",
    "EXEC;Proc=nosuch$",
    "LOCAL;scalar=a1$",
    // Estimators, with good and bad settings.
    "PROBIT;Lhs=y;Rhs=one,x$",
    "LOGIT;Lhs=y;Rhs=one,x$",
    "ORDERED;Lhs=y;Rhs=one,x$",
    "POISSON;Lhs=y;Rhs=one,x$",
    "NEGBIN;Lhs=y;Rhs=one,x$",
    "NEGBIN;Lhs=y;Rhs=one,x;Limits=5;Censored$",
    "POISSON;Lhs=y;Rhs=one,x;ZIP;Rh2=one,x$",
    "TOBIT;Lhs=y;Rhs=one,x$",
    "2SLS;Lhs=y;Rhs=one,x;Inst=one,z$",
    "QREG;Lhs=y;Rhs=one,x;Quantile=.25,.5$",
    "SURVIVAL;Lhs=y,z;Rhs=one,x;Model=Weibull$",
    "REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=2$",
    "REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=-2000$",
    "REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=1e12$",
    "REGRESS;Lhs=y;Rhs=one,x;Panel;Str=z;Random$",
    "SETPANEL;Group=z;Pds=ti$",
    "PARTIALS;Effects:x$",
    "CROSSTAB;Lhs=x;Rhs=y$",
    "FREQ;Rhs=x$",
    // Nonparametric commands, with good and bad spans, bandwidths and limits.
    "LOWESS;Lhs=y;Rhs=x;Keep=f;Res=e$",
    "LOWESS;Lhs=y;Rhs=x;Smooth=0.2,0.1,0.5$",
    "LOWESS;Lhs=y;Rhs=x;Smooth=0.1,1,3e9$",
    "LOWESS;Lhs=y;Rhs=x;Smooth=0.1,1e-9,0.9$",
    "LOWESS;Lhs=y;Rhs=x,z;Smooth=-0.5$",
    "LOWESS;Lhs=y;Rhs=one$",
    "KERNEL;Rhs=x$",
    "KERNEL;Rhs=x,y;Smooth=1e300;Pts=50$",
    "KERNEL;Rhs=x;Limits=5,1;Kernel=E;CDF;List$",
    "KERNEL;Rhs=x;Group=z;Normal$",
    "KERNEL;Lhs=y;Rhs=x;Smooth=-1$",
    "NPREG;Lhs=y;Rhs=x;Keep=f;Res=e$",
    "NPREG;Lhs=y;Rhs=x;Smooth=0;Pts=1000000$",
    // The plots.
    "PLOT;Lhs=x;Rhs=y$",
    "PLOT;Lhs=x;Rhs=y;Regress;Title=t$",
    "PLOT;Lhs=x,y;Rhs=y,x$",
    "MPLOT;Lhs=x;Rhs=y,z$",
    "SPLOT;Rhs=x,y,z$",
    "SPLOT;Rhs=x$",
    "SPLOT;Rhs=x,y,z,x,y,z,x,y$",
    "HISTOGRAM;Rhs=x$",
    "HISTOGRAM;Rhs=x;Int=1000000$",
    "HISTOGRAM;Rhs=x;Limits=0,10;Int=-3$",
    "HISTOGRAM;Rhs=x;Width=0$",
    "BOXP;Rhs=x,y$",
    "FPLOT;Labels=a;Start=1;Fcn=a^2;Plot(a);Limits=0,2;Pts=50$",
    "FPLOT;Labels=a;Start=1;Fcn=a^2;Plot(a);Limits=0,2;Pts=1000000$",
    "CPLOT;Labels=a,b;Start=1,1;Fcn=a*b;Plot(a,b);Limits=0,2,0,2;Pts=20$",
    // The choice forms.
    "LOGIT;Lhs=z;Rhs=one,x$",
    "ORDERED;Lhs=z;Rhs=one,x;Logit$",
    "PROBIT;Lhs=y;Rhs=one,x;Pds=2;Random$",
    "LOGIT;Lhs=y;Rhs=one,x;Pts=12;LCM$",
    "VOSKAR;Lhs=y;Choices=a,b;Rhs=x$",
    "DISCRETE CHOICE;Lhs=y;Choices=a,b;Rhs=x$",
    "? a comment",
    "/* a comment",
    "*/",
    "STOP",
};

// Procedures that never end by themselves, for the cases that test the watchdog's stop.
const char* const kEndless[] = {
    "CALC;k=0$\nPROC\nDOUNTIL;1;k<0$\nCALC;k=k+1$\nENDDO;1$\nENDPROC\nEXEC$\n",
    "CALC;k=0$\nPROC\nLABEL;1$\nCALC;k=k+1$\nGOTO;1$\nENDPROC\nEXEC$\n",
    "PROC\nMINIMIZE;Labels=a,b;Start=1,1;Fcn=(a-2)^2+(b+1)^2+1$\nENDPROC\nEXEC;N=2000000000$\n",
};
constexpr int kEndlessEvery = 1000;          // case numbers 1000, 2000, ... run one of kEndless
constexpr double kEndlessStopSeconds = 0.5;  // CPU seconds before such a case is asked to stop

std::string GrammarProgram(Rng& rng) {
  std::string text;
  for (std::size_t n = 1 + Pick(rng, 10); n > 0; --n) {
    text += Pick(rng, kCommands);
    text += Chance(rng, 5) ? "" : "\n";
  }
  return text;
}

const char* const kTokens[] = {
    "READ",    "CREATE",  "SAMPLE",    "REGRESS", "OPEN",   "DELETE",  "REJECT",  "DSTAT",
    ";",       "$",       "=",         ",",       "(",      ")",       "[",       "]",
    "{",       "}",       "*",         "/",       "-",      "+",       "^",       "|",
    ":",       "\"",      "'",         "?",       "x",      "y",       "one",     "1",
    "-1",      "0",       "1e400",     "99999",   "FILE",   "LHS",     "RHS",     "IF(",
    "FOR[",    "NVAR",    "NOBS",      " ",       "\t",     "\n",      "\r\n",    "/*",
    "*/",      "ENDDATA", "\x01",      "\xff",    "\x80",   "DEBUG",   "PROC",    "ENDPROC",
    "GMN(",    "LOG(",    ".",         "#",       "MATRIX", "CALC",    "NEGBIN",  "PROBIT",
    "EXEC",    "DOUNTIL", "GOTO;",     "LABEL;",  "MPUT=",  "MGET=",   "SAVE",    "LOAD",
    "DRAW",    "NLSQ",    "FCN=",      "PDS=",    "<",      ">",       "'",       "@",
    "~",       "&",       "1e309",     "-2000",   "N=",     "APPEND",  "MERGE",   "LOWESS",
    "KERNEL",  "NPREG",   "PLOT",      "SPLOT",   "MPLOT",  "FPLOT",   "SMOOTH=", "PTS=",
    "LIMITS=", "INT=",    "HISTOGRAM", "BOXP",    "LOGIT",  "ORDERED", "VOSKAR"};

std::string TokenSoup(Rng& rng) {
  std::string text;
  for (std::size_t n = 1 + Pick(rng, 60); n > 0; --n) text += Pick(rng, kTokens);
  return text;
}

// A byte-level mutation: replaced, inserted, deleted or duplicated spans, a token, or a splice
// with another seed.
void Mutate(std::string& text, Rng& rng, const std::vector<std::string>& seeds) {
  for (std::size_t n = 1 + Pick(rng, 6); n > 0; --n) {
    const std::size_t at = Pick(rng, text.size() + 1);
    switch (Pick(rng, 7)) {
      case 0:
        if (at < text.size()) text[at] = static_cast<char>(Pick(rng, 256));
        break;
      case 1:
        text.insert(at, 1, static_cast<char>(Pick(rng, 256)));
        break;
      case 2:
        text.erase(at, Pick(rng, 16));
        break;
      case 3:
        text.insert(at, text.substr(at, Pick(rng, 40)));
        break;
      case 4:
        text.insert(at, Pick(rng, kTokens));
        break;
      case 5: {
        const std::string& other = seeds[Pick(rng, seeds.size())];
        const std::size_t from = Pick(rng, other.size() + 1);
        text.insert(at, other.substr(from, Pick(rng, 200)));
        break;
      }
      default:
        text.insert(at, std::string(1 + Pick(rng, 3000), "x,9 ("[Pick(rng, 5)]));
    }
  }
}

// File names stay inside the case's folder: a "/" that could start a name (after "=" and
// the characters the reader drops or blanks) and every ".." are broken.
void KeepFilesInsideTheFolder(std::string& text) {
  auto dropped = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == ' ' || c == '"' || c == '=' || c == '`' || u < 32 || u > 126;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.') text[i + 1] = '_';
    if (text[i] != '=') continue;
    std::size_t k = i + 1;
    while (k < text.size() && dropped(text[k])) ++k;
    if (k < text.size() && (text[k] == '/' || text[k] == '\\')) text[k] = '_';
  }
  if (!text.empty() && text.front() == '/') text.front() = '_';
}

// ---------------------------------------------------------------- the run

// The silent bridge, with the runner's knowledge of where the run text ends (so that the
// closing STOP line is told from the user's lines).
class FuzzBridge : public SilentEngineBridge {
 public:
  void AdvanceRunPosition(int first, int, int& done) override {
    done = run_length >= 0 && first > run_length ? 1 : 0;
  }
  // As the batch runner: a question asked while a stop is requested ("Stop iterations?") is
  // answered yes, and that stop then ends the run before its next command.
  char AskYesNo(std::string_view) override {
    if (StopFlag.load() != 1) return 'N';
    stop_confirmed = true;
    return 'Y';
  }
  void SetStatusText(std::string_view) override {
    if (stop_confirmed) StopFlag.store(1);
  }
  long long run_length = -1;
  bool stop_confirmed = false;
};

// A case that runs longer than kCaseSeconds is asked to stop, as the user's Stop button does
// (a procedure may loop for ever by GOTO or DOUNTIL, as its author wrote it); one that still
// runs kCaseSeconds later has hung: that ends the test, and the case is the one left in the
// build folder.
double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Called on the thread that runs the case: its CPU clock measures the case, so a busy
  // machine does not make a case look hung; a wall-clock limit catches a case that waits.
  // The case is asked to stop after ask_after CPU seconds and has hung kCaseSeconds later.
  void Start(int n, double ask_after = kCaseSeconds) {
    clockid_t clock{};
    const bool have_clock = pthread_getcpuclockid(pthread_self(), &clock) == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    case_ = n;
    ask_after_ = ask_after;
    started_ = std::chrono::steady_clock::now();
    have_clock_ = have_clock;
    clock_ = clock;
    cpu_started_ = have_clock ? CpuSeconds(clock) : 0.0;
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    case_ = 0;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      wake_.wait_for(lock, std::chrono::milliseconds(100));
      if (case_ == 0) continue;
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
      const double seconds = have_clock_ ? CpuSeconds(clock_) - cpu_started_ : wall;
      if (seconds > ask_after_) StopFlag.store(1);
      if (seconds > ask_after_ + kCaseSeconds || wall > kCaseWallSeconds) {
        std::fprintf(stderr, "fuzz case %d hung; its files are in %s/fuzz_case\n", case_,
                     TBK_BINARY_DIR);
        std::abort();
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  int case_ = 0;
  double ask_after_ = kCaseSeconds;
  std::chrono::steady_clock::time_point started_;
  bool have_clock_ = false;
  clockid_t clock_{};
  double cpu_started_ = 0.0;
  std::thread thread_;
};

long PeakMemoryKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The engine as a new run of the runner finds it: no unit open, the reader and the loop at
// rest, the workspace reset, the user's command file protected and the files its commands
// (and its nested file's) read reserved.
void FreshEngine() {
  recio::CloseAllUnits();
  recio::ClearProtectedFiles();
  ResetCommandReader();
  CommandLoopState = CommandLoopStateRecord{};
  ResetWorkspace();
  StopFlag.store(0);
  recio::ProtectFile("case.tbk");
  CommandFileReadScan scan;
  scan.AddFile("case.tbk");
  const std::vector<std::string> nested = scan.input_files();
  for (const std::string& name : nested) scan.AddFile(name);
  for (const std::string& name : scan.data_files()) recio::ReserveForReading(name);
}

class EngineFuzzTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallCommandRoutines();
    area_ = new CDataArea(90000);  // 100 rows of 900
    InitializeEngine();
  }
  static void TearDownTestSuite() {
    recio::CloseAllUnits();
    recio::ClearProtectedFiles();
    delete area_;
    area_ = nullptr;
  }
  static CDataArea* area_;
};
CDataArea* EngineFuzzTest::area_ = nullptr;

// The command files of the script and runner tests, but for the runner's runs that never end
// by themselves (most of their mutants would not end either, and each would cost the
// watchdog's whole wait): the cases at kEndlessEvery run those.
std::vector<std::string> SeedCommandFiles() {
  std::vector<std::string> seeds;
  for (const char* folder : {"tests/scripts", "tests/runner/faults"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(TBK_SOURCE_DIR) / folder))
      if ((entry.path().extension() == ".tbk" || entry.path().extension() == ".inc") &&
          !entry.path().filename().string().starts_with("endless_"))
        seeds.push_back(ReadFile(entry.path()));
  }
  std::sort(seeds.begin(), seeds.end());  // the same order on every file system
  return seeds;
}

TEST_F(EngineFuzzTest, RandomAndMutatedRunsNeverCrashHangOrLeaveTheirCopy) {
  Rng rng(20261212);
  const std::vector<std::string> seeds = SeedCommandFiles();
  ASSERT_FALSE(seeds.empty());
  const fs::path dir = fs::path(TBK_BINARY_DIR) / "fuzz_case";
  fs::remove_all(dir);
  fs::create_directory(dir);
  const fs::path home = fs::current_path();
  fs::current_path(dir);
#ifndef TBK_FUZZ_UNDER_ASAN
  // Without a sanitizer the address space can be limited outright: a case that asks for too
  // much meets an allocation failure, which the engine must report.
  rlimit saved{};
  getrlimit(RLIMIT_AS, &saved);
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  statm >> pages;
  const auto limit = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + kExtraAddressSpace);
  const rlimit bounded{limit, saved.rlim_max};
  setrlimit(RLIMIT_AS, &bounded);
#endif
  FuzzBridge bridge;
  SetEngineBridge(&bridge);
  int failures = 0;
  {
    Watchdog watchdog;
    for (int n = 1; n <= kCases && failures < 5; ++n) {
      for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
      std::string text;
      switch (Pick(rng, 10)) {
        case 0:
        case 1:
          text = TokenSoup(rng);
          break;
        case 2:
        case 3:
        case 4:
        case 5:
          text = seeds[Pick(rng, seeds.size())];
          Mutate(text, rng, seeds);
          break;
        default:
          text = GrammarProgram(rng);
          if (Chance(rng, 50)) Mutate(text, rng, seeds);
      }
      if (n % kEndlessEvery == 0)
        text = kEndless[static_cast<std::size_t>(n / kEndlessEvery - 1) % std::size(kEndless)];
      KeepFilesInsideTheFolder(text);
      std::string csv = RandomCsv(rng);
      if (Chance(rng, 30)) Mutate(csv, rng, seeds);
      std::string nested = GrammarProgram(rng);
      KeepFilesInsideTheFolder(nested);
      std::string binary(Pick(rng, 200), '\0');
      for (char& c : binary) c = static_cast<char>(Pick(rng, 256));
      std::ofstream("data.csv", std::ios::binary) << csv;
      std::ofstream("small.csv", std::ios::binary) << csv;
      std::ofstream("nested.inc", std::ios::binary) << nested;
      std::ofstream("bin.dat", std::ios::binary) << binary;
      std::ofstream("case.tbk", std::ios::binary) << text;
      // The temporary copy, as the runner writes it.
      const std::string copy = "tbk" + std::to_string(n);
      std::ofstream(copy, std::ios::binary) << text << "\r\nSTOP";

      FreshEngine();
      bridge.run_length = static_cast<long long>(text.size());
      bridge.stop_confirmed = false;
      CommandFileName = copy;
      // A case that never ends by itself is asked to stop early: what it tests is that the
      // stop ends it, not how long it runs.
      watchdog.Start(n, n % kEndlessEvery == 0 ? kEndlessStopSeconds : kCaseSeconds);
      ExecuteCommands();
      watchdog.Stop();

      std::string fault;
      for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("tbk"))
          fault = "a temporary command file was left: " + entry.path().filename().string();
      if (PeakMemoryKb() > kPeakMemoryKb)
        fault = "peak memory " + std::to_string(PeakMemoryKb()) + " kB";
      if (fault.empty()) continue;
      ++failures;
      ADD_FAILURE() << "case " << n << ": " << fault << "\n" << text.substr(0, 2000);
    }
  }
  SetEngineBridge(nullptr);
  recio::CloseAllUnits();
#ifndef TBK_FUZZ_UNDER_ASAN
  setrlimit(RLIMIT_AS, &saved);
#endif
  fs::current_path(home);
  if (failures == 0) fs::remove_all(dir);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
