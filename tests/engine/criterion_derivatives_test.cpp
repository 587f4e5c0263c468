// The derivatives of every likelihood against central differences (the shared routine of
// fsrc/numerics/central_differences.h). Each model code whose routine the dispatch layer
// registers has a fixture here, and so does each form a criterion evaluates inside (the
// frontier's panel, truncated and scaling forms, the random-effects and heteroscedastic tobit,
// the selection forms, the ordered model's selection and misreporting, every period density
// of the random parameters and latent classes, ...): a small model fitted through that
// criterion. While the fixture's driver runs, the dispatcher's curvature observer is called
// when the driver asks for the curvature at its estimates; the test then evaluates the
// criterion with the driver's own data there and at a point about one standard error away (a
// score scaled by a constant, such as a chain factor dropped, vanishes with the gradient at
// the estimates and shows only away from them). It compares the analytic gradient with
// central differences of the criterion; where the curvature is the Hessian, the Hessian with
// central differences of the analytic gradient; where it is the observations' outer products
// (the BHHH covariance), those products with the products of the central differences of each
// observation's term, so that a score scaled or mistaken in the covariance alone is seen. A
// registered code without a fixture fails the test, so a new likelihood is checked the day it
// is registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/choice/bivariate_ordered_criterion.h"
#include "fsrc/choice/logit_command.h"
#include "fsrc/choice/mprobit_criterion.h"
#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/choice/probit_command.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/count/count_criterion_data.h"
#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/duration/parametric_criterion.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulated_selection_sample.h"
#include "fsrc/limited/bivariate_tobit.h"
#include "fsrc/limited/censored_regression.h"
#include "fsrc/limited/extended_tobit.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_panel.h"
#include "fsrc/limited/grouped_selection.h"
#include "fsrc/limited/selection_ml_criterion.h"
#include "fsrc/limited/switching_regression.h"
#include "fsrc/mixed/latent_class_criterion.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/numerics/central_differences.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

struct Fixture {
  int code;
  const char* name;
  // A CSV file under tests/oracle (its first column row labels), or one READ reads from
  // under tests/scripts ("scripts/NAME.csv"; ../oracle/... reaches the oracle's files whole).
  const char* data;
  const char* commands;  // ending in the model command that fits through the criterion
  // The form fitted leaves in H a matrix that is not its Hessian, where neither its code nor
  // its data say so (the gradient alone is checked).
  bool no_hessian = false;
};

// What the criterion declared at its registration that it leaves in H: its Hessian (checked
// against differences of the gradient), Newton's matrix (equal to the Hessian where the
// gradient is zero: checked there), or outer products (the gradient alone is checked).
CriterionCurvature DeclaredCurvature(int code) {
  return ModelCriterionTable.curvature[static_cast<std::size_t>(code)];
}

const Fixture kFixtures[] = {
    {1, "probit", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,age,yrsmarr,religion$"},
    {2, "logit", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nLOGIT;Lhs=d;Rhs=one,age,yrsmarr,religion$"},
    {3, "selection", "limited/psid1976.csv",
     "CREATE;lw=lwage-1$\nPROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$\n"
     "SELECT;Lhs=lw;Rhs=one,educ,exper;MLE;Tobit$"},
    {4, "ordered", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nORDERED;Lhs=r0;Rhs=one,age,yrsmarr$"},
    // The forms the binary and ordered choice criteria evaluate inside: the other links, the
    // heteroscedastic forms, the random-effects panels, partial observability, and the
    // ordered model's selection, zero inflation, misreporting and random thresholds.
    {1, "complementary log-log", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nCOMP;Lhs=d;Rhs=one,age,yrsmarr,religion$"},
    {1, "Gompertz link", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nGOMP;Lhs=d;Rhs=one,age,yrsmarr,religion$"},
    {1, "heteroscedastic probit", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,age,yrsmarr;Het;Hfn=religion$"},
    {1, "random-effects probit", "choice/panel30.csv",
     "SAMPLE;1-600$\nPROBIT;Lhs=y;Rhs=one,x1,x2;Pds=30;Hpt=20$"},
    {1, "random-effects ordered probit", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nSAMPLE;1-600$\nORDERED;Lhs=r0;Rhs=one,age,yrsmarr;Pds=6;Hpt=20$"},
    {1, "partial observability probit", "limited/affairs.csv",
     "CREATE;ab=(affairs>0)*(rating>3)$\nPROBIT;Lhs=ab;Rhs=one,age,yrsmarr;Rh2=one,religion$"},
    {2, "arctangent link", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nARCT;Lhs=d;Rhs=one,age,yrsmarr,religion$"},
    {2, "Burr", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nBURR;Lhs=d;Rhs=one,age,yrsmarr,religion$"},
    {2, "heteroscedastic logit", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nLOGIT;Lhs=d;Rhs=one,age,yrsmarr;Het;Hfn=religion$"},
    {2, "random-effects logit", "choice/panel30.csv",
     "SAMPLE;1-600$\nLOGIT;Lhs=y;Rhs=one,x1,x2;Pds=30;Random$"},
    {2, "multinomial logit", "limited/affairs.csv",
     "CREATE;y3=(affairs>0)+(affairs>3)$\nLOGIT;Lhs=y3;Rhs=one,age,yrsmarr$"},
    // A cell whose probability is held at its floor of 1e-6 does not move with the parameters.
    {4, "ordered with cells at their floor", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nORDERED;Lhs=r0;Rhs=one,age,yrsmarr;Start=-3,0,0,0.5,1,2;Maxit=0$"},
    {4, "heteroscedastic ordered", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nORDERED;Lhs=r0;Rhs=one,age,yrsmarr;Het;Hfn=religion$"},
    {4, "ordered with selection", "limited/affairs.csv",
     "CREATE;r0=rating-1;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,age,religion;Hold$\n"
     "ORDERED;Lhs=r0;Rhs=one,age,yrsmarr;Selection$"},
    {4, "zero-inflated ordered", "limited/affairs.csv",
     "CREATE;r0=rating-1;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,age,religion;Hold$\n"
     "ORDERED;Lhs=r0;Rhs=one,age,yrsmarr;ZIOP$"},
    {4, "misreporting ordered", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nNAMELIST;XR=one,religion;XM=one,occup$\n"
     "ORDERED;Lhs=r0;Rhs=one,age,yrsmarr$\nMATRIX;BR=[0.5/0];BM=[0/0]$\n"
     "ORDERED;Lhs=r0;Rhs=one,age,yrsmarr;QMZ;RhoRY=0;RhoRM=0;"
     "Rst=b1,b2,b3,0,b5,b6,b7,b8,b9,b10,b11,0$"},
    {4, "misreporting ordered with a correlation", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nNAMELIST;XR=one,religion;XM=one,occup$\n"
     "ORDERED;Lhs=r0;Rhs=one,age,yrsmarr$\nMATRIX;BR=[0.5/0];BM=[0/0]$\n"
     "ORDERED;Lhs=r0;Rhs=one,age,yrsmarr;QMZ;RhoRY=0.3;RhoRM=0;"
     "Rst=b1,b2,b3,0,b5,b6,b7,b8,b9,b10,b11,0$"},
    {39, "random thresholds", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nORDERED;Lhs=r0;Rhs=one,age,yrsmarr;RTM;Halton;Pts=20$"},
    {39, "multinomial logit with selection", "limited/affairs.csv",
     "CREATE;d=rating>2;y3=(affairs>0)+(affairs>3)$\nPROBIT;Lhs=d;Rhs=one,age,religion;Hold$\n"
     "LOGIT;Lhs=y3;Rhs=one,yrsmarr;Sel;Halton;Pts=20$"},
    {8, "bivariate probit with selection", "limited/affairs.csv",
     "CREATE;d=affairs>0;r=rating>3$\nBIVARIATE PROBIT;Lhs=d,r;Rh1=one,age,yrsmarr;"
     "Rh2=one,religion;Selection$"},

    {5, "tobit", "limited/affairs.csv", "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion$"},
    {6, "lognormal", "limited/cps1985_wage.csv", "LOGNORMAL;Lhs=wage;Rhs=one,educ,exper$"},
    {49, "extended tobit", "limited/affairs.csv",
     "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating;Hurdle=one,rating;Cor$"},
    {8, "bivariate probit", "limited/affairs.csv",
     "CREATE;d=affairs>0;r=rating>3$\nBIVARIATE "
     "PROBIT;Lhs=d,r;Rh1=one,age,yrsmarr;Rh2=one,religion$"},
    {9, "user function", "limited/affairs.csv",
     "CREATE;lage=log(age)$\nNLSQ;Lhs=lage;Fcn=a+c*exp(d*yrsmarr/10);Labels=a,c,d;Start=3,.1,.5$"},
    // The user-function criterion's other modes: a likelihood, moments, instruments, systems.
    {9, "maximized likelihood", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nMAXIMIZE;Labels=b0,b1;Start=0,0;"
     "Fcn=d*LOG(PHI(b0+b1*yrsmarr/10))+(1-d)*LOG(1-PHI(b0+b1*yrsmarr/10))$"},
    {9, "nonlinear least squares with instruments", "limited/affairs.csv",
     "CREATE;lage=log(age)$\nNLSQ;Lhs=lage;Fcn=a+c*exp(d*yrsmarr/10);Labels=a,c,d;"
     "Start=3,0.1,0.5;Inst=one,yrsmarr,religion,occup;Lags=0$"},
    {9, "nonlinear system", "limited/affairs.csv",
     "CREATE;lage=log(age)$\nNLSURE;Lhs=lage,rating;Fn1=a1+c1*exp(d1*yrsmarr/10);"
     "Fn2=a2+c2*religion+e2*occup;Labels=a1,c1,d1,a2,c2,e2;Start=3,0.1,0.5,3,0.1,0$"},
    {9, "nonlinear system with instruments", "limited/affairs.csv",
     "NLSURE;Lhs=rating,religion;Fn1=a1+b1*yrsmarr;Fn2=a2+b2*age/10+c2*occup;"
     "Labels=a1,b1,a2,b2,c2;Start=4,-0.05,3,0.1,0;Inst=one,yrsmarr,age,occup,affairs;Lags=0$"},
    {9, "method of moments", "limited/affairs.csv",
     "GMME;Labels=b0,b1;Start=3,0;Fn1=rating-b0-b1*yrsmarr/10;"
     "Fn2=(rating-b0-b1*yrsmarr/10)*yrsmarr/10;Fn3=(rating-b0-b1*yrsmarr/10)*religion$"},
    {10, "incidental truncation", "choice/incidental_simulated.csv",
     "INCIDENTAL;Lhs=y;Rh1=one,x1;Rh2=one,x1,x2$"},
    {11, "stochastic frontier", "limited/ricefarms.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Model=E$"},
    {11, "heteroscedastic frontier", "limited/ricefarms.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Het;Hfu=lsize$"},
    {11, "normal-gamma frontier", "limited/frontier_gamma_sample.csv",
     "FRONTIER;Lhs=y;Rhs=one,x;Model=Gamma;Pts=20$"},
    {42, "Battese-Coelli 1995 frontier", "limited/ricefarms.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Model=BC95;Rh2=lsize$"},
    {50, "normal-Rayleigh frontier", "limited/ricefarms.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Model=Rayleigh$"},
    {11, "random-effects panel frontier", "limited/ricefarms_panel.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Pds=6;Hfu=lsize$"},
    {55, "pairwise-difference frontier", "limited/ricefarms_panel.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Pds=6;PDE;Pts=20$"},
    // The forms the frontier criterion evaluates inside: the truncated normal (in its reported
    // parameters), its heteroscedastic and scaling forms, and the random-effects panel stage's
    // forms (its pooled stage first).
    {11, "truncated frontier", "limited/ricefarms.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Model=T$"},
    {11, "heteroscedastic truncated frontier", "limited/ricefarms.csv",
     "SAMPLE;1-100$\nFRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Model=T;Hfu=lsize$"},
    {11, "scaling frontier", "limited/ricefarms.csv",
     "SAMPLE;1-100$\n"
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Model=SC;Rh2=llabor;Hfu=llabor$"},
    {11, "exponential panel frontier", "limited/ricefarms_panel.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Pds=6;Model=E$"},
    {11, "truncated panel frontier", "limited/frontier_panel_sample.csv",
     "FRONTIER;Lhs=y;Rhs=one,x;Pds=5;Model=T$"},
    {11, "Battese-Coelli 1992 frontier", "limited/ricefarms_panel.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Pds=6;Model=B$"},
    {11, "Battese-Coelli frontier with a z list", "limited/ricefarms_panel.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Pds=6;Model=B;Hfu=t,lsize$"},
    {11, "Battese-Coelli split frontier", "limited/ricefarms_panel.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Pds=6;Model=B;Hfu=t,lsize;Whe$"},
    {11, "Rayleigh panel frontier", "limited/ricefarms_panel.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Pds=6;Model=Rayleigh;Het;Hfu=lsize$"},
    {39, "frontier with selection", "limited/frontier_selection.csv",
     "PROBIT;Lhs=d;Rhs=one,w;Hold$\nFRONTIER;Lhs=y;Rhs=one,x;Select$"},
    // The censored regression's forms: random effects, heteroscedasticity, the joint tobit.
    {5, "random-effects tobit", "limited/psid7682_weeks.csv",
     "SAMPLE;1-994$\nTOBIT;Lhs=weeks;Rhs=one,exper,educ,union;Upper;Limits=50;Pds=7$"},
    {5, "heteroscedastic tobit", "limited/affairs.csv",
     "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion;Het;Rh2=age,yrsmarr$"},
    {5, "joint tobit", "limited/psid1976_joint.csv",
     "TOBIT;Lhs=hours,nwifeinc;Rhs=one,nwifeinc,educ,exper,age,kids5;Rh2=one,hage,heduc$"},
    // The selection likelihood's forms on a held probit: heteroscedastic and attrition.
    {3, "heteroscedastic selection", "limited/psid1976.csv",
     "PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$\n"
     "SELECT;Lhs=lwage;Rhs=one,educ,exper;Hfn=educ,city;MLE;Tobit$"},
    {3, "attrition", "limited/attrition.csv",
     "PROBIT;Lhs=d;Rhs=one,w1;Hold$\nSELECT;Lhs=y1,y2;Rhs=one,xa;Rh2=one,xb$"},
    {3, "treatment effects", "limited/select_ml.csv",
     "TREATMENT;Lhs=yt;Rhs=one,x1;Treatment=z;Rh2=one,w1,w2;MLE$"},
    {12, "Cox", "duration/lung.csv", "SURVIVAL;Lhs=time,died;Rhs=age,sex$"},
    {14, "count", "limited/affairs.csv", "NEGBIN;Lhs=affairs;Rhs=one,age,yrsmarr,religion$"},
    // The forms the count criteria evaluate inside: hurdles, zero inflation, the other
    // negative binomial and gamma forms, the on-site sample, the large counts' branches, the
    // P forms, the instrumental counts' simulated likelihood and the panel forms.
    {14, "Poisson hurdle", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle;Rh2=one,fem,ment$"},
    {14, "zero-inflated Poisson", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Rh2=one,fem,ment;ZIP$"},
    {14, "zero-inflated negbin", "count/biochem.csv",
     "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Rh2=one,fem,ment;ZIP$"},
    {14, "NB1", "count/biochem.csv", "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=NB1$"},
    {14, "gamma count", "count/biochem.csv", "GAMMA;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment$"},
    {14, "zero-inflated gamma count", "count/biochem.csv",
     "GAMMA;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;ZIP;Rh2=one,fem,mar,kid5,phd,ment$"},
    {14, "on-site negbin", "count/stratified.csv", "NEGBIN;Lhs=y;Rhs=one,x1,d1,x2,d2;Model=NBE$"},
    {14, "negbin of large counts", "count/negbin_huge.csv", "NEGBIN;Lhs=y;Rhs=one,x$"},
    {37, "Polya-Aeppli", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=P$"},
    {37, "heteroscedastic GP-P", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=GPP;Hfn=fem$"},
    {43, "Poisson-inverse Gaussian of large counts", "limited/affairs.csv",
     "CREATE;yl=60*affairs+20*occup+10*rating$\nPOISSON;Lhs=yl;Rhs=one,age,religion;Model=IG$"},
    {37, "Polya-Aeppli of large counts", "count/negbin_huge.csv",
     "POISSON;Lhs=y;Rhs=one,x;Model=P$"},
    {39, "instrumental Poisson", "count/endogenous_count.csv",
     "IVPO;Lhs=yc,dc;Rhs=one,x1,dc;Rh2=one,z1,z2;Halton;Pts=50$"},
    {39, "instrumental negbin", "count/endogenous_count.csv",
     "IVNE;Lhs=ycn,dc;Rhs=one,x1,dc;Rh2=one,z1,z2;Halton;Pts=50$"},
    {18, "fixed-effects Poisson", "duration/epil.csv",
     "POISSON;Lhs=y;Rhs=one,v4,v4trt;Pds=4;Fixed$"},
    {18, "fixed-effects negbin", "duration/epil.csv", "NEGBIN;Lhs=y;Rhs=one,v4,v4trt;Pds=4;Fixed$"},
    {18, "gamma random-effects Poisson", "duration/epil.csv",
     "POISSON;Lhs=y;Rhs=one,v4,v4trt;Pds=4;Random$"},
    {18, "random-effects negbin", "duration/epil.csv",
     "NEGBIN;Lhs=y;Rhs=one,v4,v4trt;Pds=4;Random$"},
    {18, "normal random-effects Poisson", "count/pcount_normal.csv",
     "POISSON;Lhs=y;Rhs=one,x;Pds=5;Random;Normal$"},
    {18, "normal random-effects negbin", "duration/epil.csv",
     "NEGBIN;Lhs=y;Rhs=one,v4,v4trt;Pds=4;Random;Normal$"},

    {15, "parametric survival", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Alg=Newton$"},
    {13, "Gompertz fit", "duration/lung.csv", "SURVIVAL;Lhs=time,died;Model=Gompertz$"},
    {15, "generalized F", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=F$"},
    {15, "step hazard", "duration/heart.csv",
     "CREATE;logt=log(stop)$\nSURVIVAL;Lhs=logt,event,nrec;Rhs=one,age,surgery;Model=W;Het$"},
    {15, "logistic step hazard", "duration/heart.csv",
     "CREATE;logt=log(stop)$\nSURVIVAL;Lhs=logt,event,nrec;Rhs=one,age,surgery;Model=L$"},
    {15, "Gompertz step hazard", "duration/heart.csv",
     "SURVIVAL;Lhs=stop,event,nrec;Rhs=one,age;Model=Gompertz;Start=-5,0,1$"},
    {15, "gamma survival", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Gamma$"},
    {15, "survival with limits", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Normal;Limits=4$"},
    {15, "Gompertz regression", "duration/lung.csv",
     "SURVIVAL;Lhs=time,died;Model=Gompertz$\n"
     "SURVIVAL;Lhs=time,died;Rhs=one,age;Model=Gompertz;Start=*$"},
    {35, "survival with normal heterogeneity", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Normal$"},
    {35, "survival with selection", "duration/sim_select.csv",
     "PROBIT;Lhs=sel;Rhs=one,w;Hold$\nSURVIVAL;Lhs=logt,died;Rhs=one,x;Model=Weibull;Select$"},
    {16, "Box-Cox", "limited/affairs.csv", "BOXCOX;Lhs=age;Rhs=one,yrsmarr;Lambda=1;MLE;Alg=BFGS$"},
    {17, "nested logit", "discrete/travelmode.csv",
     "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
     "Rhs=one,gcost,wait;Model:U(fly)=bf*income$"},
    {67, "multinomial probit", "discrete/probit3.csv",
     "MNPR;Lhs=choice;Choices=a,b,c;Rhs=x;Rh2=one;Pts=20$"},
    {74, "mixed logit", "discrete/rplo_panel.csv",
     "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3,x5;Fcn=x1(n),x2(l),x3(t);Cor;Rpl=z;Pds=6"
     ";Halton;Pts=10$"},
    {81, "latent class logit", "discrete/latent_class.csv",
     "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pds=8;Lcm=inc;Pts=2$"},
    {19, "bivariate tobit", "limited/btobit.csv", "BTOBIT;Lhs=y1,y2;Rhs=one,x1,z;Rh2=one,x2$"},
    {7, "switching regressions", "limited/switching.csv",
     "SWITCHING;Lhs=y;Rhs=one,x1;Rh2=one,x0;Sep=d;Cor$"},
    {20, "grouped with selection", "limited/psid_grouped.csv",
     "GROUPED;Lhs=wcell,part;Rhs=one,educ,exper;Rh2=one,age,educ,kids5,faminc;Limits=2,4,6$"},
    {22, "multivariate probit", "choice/mprobit_health.csv",
     "MPROBIT;Lhs=health,insuranc;Eq1=one,age,female;Eq2=one,age,married;Pts=20$"},
    {38, "bivariate ordered probit", "limited/affairs.csv",
     "CREATE;r0=rating-1;g0=religion-1$\nORDERED;Lhs=r0,g0;Rhs=one,age,yrsmarr;Rh2=one,age$"},
    // The choice criteria's other forms: heteroscedastic extreme values, generalized nesting,
    // regret, and the simulated logits (scaled, generalized mixed, error components, AR(1)
    // coefficients, regret, nonlinear utilities).
    {17, "heteroscedastic extreme value", "discrete/travelmode.csv",
     "HLOG;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one$"},
    {17, "heteroscedastic extreme value with scale heterogeneity", "discrete/travelmode.csv",
     "HLOG;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;Hf1=income$"},
    {17, "generalized nested logit", "discrete/travelmode.csv",
     "GVOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;"
     "Tree=fly(air,train),ground(train,bus,car)$"},
    {24, "regret logit", "discrete/travelmode.csv",
     "RRLO;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one$"},
    {74, "scaled logit", "discrete/rplo_panel.csv",
     "SMNL;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Pds=6;Halton;Pts=20$"},
    // Where the scale carries utilities past their bound of 100, ln L is flat in them.
    {74, "scaled logit with utilities at their bound", "discrete/travelmode.csv",
     "SMNL;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Halton;Pts=20;"
     "Start=-0.03,-0.634,36.9,20.9,19.7,0.4385;Maxit=0$"},
    {74, "generalized mixed logit", "discrete/travelmode.csv",
     "GMXL;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Halton;Pts=20;Fcn=gcost(n)$"},
    {74, "error components logit", "discrete/travelmode.csv",
     "RPLO;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Halton;Pts=20;"
     "Fcn=gcost(n);Ecm=(air),(train,bus)$"},
    {74, "mixed logit with AR(1) coefficients", "discrete/rplo_panel.csv",
     "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Fcn=x1(n),x3(u);Ar1;Pds=6;Halton;Pts=20$"},
    {74, "mixed regret logit", "discrete/rplo_panel.csv",
     "RPRR;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Fcn=x1(n),x3(u);Pds=6;Halton;Pts=20$"},
    {74, "nonlinear utility mixed logit", "discrete/nlrp_panel.csv",
     "NLRP;Lhs=choice;Choices=a,b,c;Pds=6;Halton;Pts=20;Labels=b1,b3,b5,lambda;"
     "Start=-0.7,0.4,0.5,0.8;Fn1=u1=b1*x1^lambda+b3*x3+b5*x5;Model:U(a,b,c)=u1;"
     "Fcn=b1(n),b3(n)$"},
    {74, "nonlinear utility mixed logit with a scale", "discrete/nlrp_scale_panel.csv",
     "NLRP;Lhs=sch;Choices=a,b,c;Pds=6;Halton;Pts=20;Labels=b1,b3,b5,lambda;"
     "Start=-0.7,0.4,0.5,0.8;Fn1=u1=b1*x1^lambda+b3*x3+b5*x5;Model:U(a,b,c)=u1;Fcn=b1(n);"
     "Hfn=h;Smn$"},
    {17, "nested logit with covariance heterogeneity", "discrete/travelmode.csv",
     "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
     "Rhs=gcost,wait;Rh2=one;Hfn=income$"},
    {17, "Box-Cox nested logit", "discrete/travelmode.csv",
     "BCLO;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;BCL=gcost$"},
    {24, "conditional logit", "discrete/travelmode.csv",
     "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait$"},
    {52, "fixed effects logit", "discrete/fem_small.csv",
     "FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=3;Pds=6$"},
    {34, "random effects", "panel/grunfeld.csv",
     "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random;MLE$"},
    {36, "nested random effects", "linear/oats.csv",
     "REGRESS;Lhs=yield;Rhs=one,nitro;Stratum=block;Cluster=plot;MLE$"},
    {37, "generalized Poisson", "limited/affairs.csv",
     "POISSON;Lhs=affairs;Rhs=one,age,yrsmarr,religion;Model=GP$"},
    {39, "simulated selection", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nCREATE;y=rating>3$\nPROBIT;Lhs=d;Rhs=one,age,yrsmarr;Hold$\n"
     "LOGIT;Lhs=y;Rhs=one,religion;Sel;Halton;Pts=20$"},
    {43, "Poisson-inverse Gaussian", "limited/affairs.csv",
     "POISSON;Lhs=affairs;Rhs=one,age,yrsmarr,religion;Model=IG$"},
    {40, "probit with an endogenous regressor", "limited/affairs.csv",
     "CREATE;d=affairs>0;ag=age-32$\nPROBIT;Lhs=d,ag;Rhs=one,ag,yrsmarr;Inst=one,yrsmarr,"
     "religion$"},
    {56, "ordered probit with an endogenous regressor", "limited/affairs.csv",
     "CREATE;r0=rating-1;ys=yrsmarr-8$\n"
     "IVOP;Lhs=r0,ys;Rhs=one,ys,religion;Inst=one,age,religion,occup$"},
    {58, "middle inflated ordered probit", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nORDERED;Lhs=r0;Rhs=one,age,yrsmarr$\n"
     "ORDERED;Lhs=r0;Rhs=one,age,yrsmarr;Rh2=one,religion;Inf=2;Cor$"},
    {57, "logistic regression", "limited/affairs.csv",
     "CREATE;lage=log(age)$\nREGRESS;Lhs=lage;Rhs=one,yrsmarr,religion;Model=Logistic$"},
    {59, "latent class regression", "linear/npreg.csv", "REGRESS;Lhs=yn;Rhs=one,x;Seq$"},
    {33, "latent classes", "limited/affairs.csv", "POISSON;Lhs=affairs;Rhs=one,age;LCM;PTS=2$"},
    {31, "loglinear", "duration/lung.csv", "LOGLINEAR;Lhs=time;Rhs=one,age,sex;Model=Gamma$"},
    {31, "inverse Gaussian survival", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=InverseGauss$"},
    {18, "panel exponential mean", "duration/cbpp.csv",
     "LOGLINEAR;Lhs=incidenc;Rhs=one,period2,period3,period4;Model=Binomial;Trials=size;"
     "Pds=ngrp;Zib=one,size$"},
    {21, "panel count with support points", "count/pcount_points.csv",
     "POISSON;Lhs=y;Rhs=one,x;Rh2=one,z;Pds=5;Pts=2$"},
    {23, "underreporting with heterogeneity", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Rh2=one,fem,ment;Het$"},
    {23, "negbin with heterogeneity", "count/biochem.csv",
     "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Het$"},
    {23, "zip with heterogeneity and rho", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;ZIP;Rh2=one,fem,ment;Het;Cor$"},
    {23, "zip tau form with heterogeneity", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;ZIP;Het$"},
    {23, "hurdle with heterogeneity", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle;Rh2=one,fem,ment;Het$"},
    {23, "logit underreporting", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Rh2=one,fem,ment;Logit$"},
    {25, "count selection negbin", "count/endogenous_count.csv",
     "CREATE;dd=dc>0.5$\nPROBIT;Lhs=dd;Rhs=one,z1,z2;Hold$\n"
     "NEGBIN;Lhs=ycn;Rhs=one,x1;Selection;MLE$"},
    {25, "count treatment", "count/endogenous_count.csv",
     "CREATE;dd=dc>0.5$\nPOISSON;Lhs=yc;Rhs=one,x1,dd;Treatment=dd;Rh2=one,z1,z2$"},
    {25, "count incidental truncation", "count/endogenous_count.csv",
     "CREATE;dd=dc>0.5;yi=dd*yc$\nPROBIT;Lhs=dd;Rhs=one,z1,z2;Hold$\n"
     "POISSON;Lhs=yi;Rhs=one,x1;IncTrunc$"},
    {44, "NB-X", "count/biochem.csv",
     "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=NBX;Rh2=one,ment$"},
    {45, "fractional response", "duration/cbpp.csv",
     "CREATE;frac=incidenc/size$\nFRAC;Lhs=frac;Rhs=one,size,period4;Pds=ngrp$"},
    {41, "random-effects loglinear", "duration/simexp.csv", "LOGLINEAR;Lhs=y;Rhs=one,x;Pds=5;Rem$"},
    {28, "GARCH in mean", "timeseries/dax_returns_rows.csv",
     "REGRESS;Lhs=r;Rhs=one;Model=GARCH(1,1,1)$"},
    {48, "LOWESS frontier lambda", "limited/ricefarms.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed;LOWESS$"},
    {61, "free parameters", "limited/affairs.csv",
     "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion;Rst=b1,b2,0,b4,b5$"},
    // The random-parameters criterion's period densities, and the latent classes' (each base
    // model's density and derivatives are its own).
    {30, "random-parameters probit", "scripts/random_parameters_ohio.csv",
     "PROBIT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=20;HALTON;Pds=4$"},
    {30, "random-parameters logit", "scripts/random_parameters_ohio.csv",
     "LOGIT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=20;HALTON;Pds=4$"},
    {30, "random-parameters arctangent", "scripts/random_parameters_ohio.csv",
     "ARCT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=20;HALTON;Pds=4$"},
    {30, "random-parameters ordered", "scripts/random_parameters_wine.csv",
     "ORDERED;Lhs=r;Rhs=one,temp,contact$\n"
     "ORDERED;Lhs=r;Rhs=one,temp,contact;RPM;FCN=one(N);PTS=20;HALTON;Pds=8$"},
    {30, "random-parameters regression", "scripts/random_parameters_tobit.csv",
     "REGRESS;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters tobit", "scripts/random_parameters_tobit.csv",
     "TOBIT;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters truncation", "scripts/random_parameters_tobit.csv",
     "TRUNCATION;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters grouped", "scripts/random_parameters_tobit.csv",
     "CREATE;cell=1+(y>0.5)+(y>1.5)$\nGROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5$\n"
     "GROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters survival", "scripts/random_parameters_weibull.csv",
     "CREATE;logt=log(t)$\nSURVIVAL;Lhs=logt,d;Rhs=one,x1;Model=Weibull;RPM;FCN=one(N);PTS=20;"
     "HALTON;Pds=4$"},
    {30, "random-parameters negbin with heterogeneity in means",
     "scripts/random_parameters_epil.csv",
     "NEGBIN;Lhs=y;Rhs=one,lbase,trt,v4;RPM=lage;FCN=one(N);PTS=20;HALTON;Pds=4$"},
    {30, "random-parameters bivariate probit", "scripts/random_parameters_bivariate.csv",
     "BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1;Rh2=one,x2;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters partial observability", "scripts/random_parameters_bivariate.csv",
     "PROBIT;Lhs=yp;Rhs=one,x1;Rh2=one,x2;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters selection", "scripts/random_parameters_bivariate.csv",
     "PROBIT;Lhs=d;Rhs=one,z;Hold$\nSELECT;Lhs=ys;Rhs=one,x1;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters survival with selection", "scripts/random_parameters_bivariate.csv",
     "PROBIT;Lhs=d;Rhs=one,z;Hold$\nSURVIVAL;Lhs=lt;Rhs=one,x2;Model=Weibull;Select;RPM;"
     "FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "selection with random effects", "scripts/random_parameters_bivariate.csv",
     "PROBIT;Lhs=d;Rhs=one,z;Hold$\nSELECT;Lhs=ys;Rhs=one,x1;MLE$\n"
     "SELECT;Lhs=ys;Rhs=one,x1;RPM=REM;PTS=20;HALTON;Pds=5$"},
    {30, "multinomial logit with random effects", "scripts/random_parameters_bivariate.csv",
     "LOGIT;Lhs=ym;Rhs=one,x1$\nLOGIT;Lhs=ym;Rhs=one,x1;RPM;PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters zero-inflated Poisson", "scripts/../oracle/count/biochem_plain.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;ZIP;Rh2=one,kid5,ment;RPM;FCN=one(N);PTS=20;"
     "HALTON$"},
    {30, "random-parameters Poisson hurdle", "scripts/../oracle/count/biochem_plain.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle$\n"
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle;RPM;FCN=one(N);PTS=20;HALTON$"},
    {30, "random-parameters count regimes", "scripts/../oracle/mixed/count_regimes_panel.csv",
     "POISSON;Lhs=y;Rhs=one,x1,x2;ZIP;Rh2=one,z1;RPM;FCN=one(N);PDS=4;PTS=20;HALTON;END$"},
    {30, "random-parameters NB-X", "scripts/../oracle/mixed/negbinx_panel.csv",
     "NEGBIN;Lhs=y;Rhs=one,x1;Model=NBX;Rh2=one,x2;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters Weibull loglinear", "scripts/../oracle/mixed/loglinear_panel.csv",
     "LOGLINEAR;Lhs=yw;Rhs=one,x1,x2;Model=Weibull;RPM;FCN=one(N);Pds=4;PTS=20;HALTON$"},
    {30, "random-parameters binomial loglinear", "scripts/../oracle/mixed/loglinear_panel.csv",
     "LOGLINEAR;Lhs=yb;Rhs=one,x1,x2;Model=Binomial;Trials=nt;RPM;FCN=x1(N);Pds=4;PTS=20;HALTON$"},
    {30, "random-parameters inverse Gaussian", "scripts/../oracle/mixed/loglinear_panel.csv",
     "LOGLINEAR;Lhs=yi;Rhs=one,x1,x2;Model=Inverse$\n"
     "LOGLINEAR;Lhs=yi;Rhs=one,x1,x2;Model=Inverse;RPM;FCN=one(N);Pds=4;PTS=20;HALTON$"},
    {30, "two-part model", "scripts/../oracle/mixed/two_part_panel.csv",
     "PROBIT;Lhs=d;Rhs=one,z1;Hold$\n"
     "SELECT;Lhs=y1,d;Rh1=one,x1;Rh2=one,z1;TPM;RPM;FCN=one(N),one[N];Pds=4;PTS=20;HALTON$"},
    {30, "random-parameters misreporting", "scripts/../oracle/mixed/misreporting_panel.csv",
     "NAMELIST;XR=one,z1;XM=one,z2$\n"
     "MATRIX;B0QMZ=[0.8/-0.6/0.7/0.9/0.8/1.6/2.4/0/0/0.5/0.8/-0.2]$\n"
     "ORDERED;Lhs=y;Rhs=one,x1,x2;QMZ;RPM;RhoRY=0;RhoRM=0;Pts=20;Halton;Pds=4$"},
    {30, "MIMIC", "scripts/../oracle/mixed/mimic_panel.csv",
     "MIMIC;Lhs=yp,yl,yc,yt,yr;Rhs=one,x1,x2;Model=P,L,C,T,R;PTS=20;HALTON;Pds=4$"},
    {30, "random-parameters frontier", "scripts/frontier_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters exponential frontier", "scripts/frontier_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=E$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=E;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters Rayleigh frontier", "scripts/frontier_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters truncated frontier", "scripts/frontier_truncated_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "random-parameters time-varying frontier", "scripts/frontier_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;Hfu=x2;Rh2=x1$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;RPM=x1;FCN=x1(N);PTS=20;Halton;Rh2=x2$"},
    {30, "fixed-management frontier", "scripts/frontier_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N),x1(N);Common;Mgt;PTS=20;HALTON;Pds=5$"},
    {30, "true random-effects frontier", "scripts/frontier_heteroscedastic_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Het;Hfu=h$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;TRE;Hf2=h;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$"},
    {30, "closed-skew-normal frontier", "scripts/frontier_csn.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;CSN;PTS=20;Pds=5$"},
    {30, "logistic frontier", "scripts/linear_frontier.csv",
     "CALC;SIGMAU=0.5;SIGMAV=0.3;DF=10$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Model=L;PTS=20$"},
    // The Student t frontier on data whose sigma(u) is inside (0.43): on linear_frontier.csv the
    // fit runs to sigma(u) = 0, where the differences step across the bound.
    {30, "Student t frontier", "scripts/frontier_csn.csv",
     "CALC;SIGMAU=0.5;SIGMAV=0.3;DF=10$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Model=S;PTS=20$"},
    {33, "latent class binary logit", "scripts/latent_class_panel.csv",
     "LOGIT;Lhs=yl;Rhs=one,x;LCM;PTS=2;Pds=5$"},
    {33, "latent class probit", "scripts/latent_class_panel.csv",
     "PROBIT;Lhs=yl;Rhs=one,x;LCM;PTS=2;Pds=5$"},
    {33, "latent classes with class variables", "scripts/latent_class_panel.csv",
     "POISSON;Lhs=y;Rhs=one,x;LCM=z;PTS=2;Pds=5$"},
    {33, "latent class tobit", "scripts/latent_class_limited.csv",
     "TOBIT;Lhs=ytob;Rhs=one,x;LCM;PTS=2$"},
    {33, "latent class ordered", "scripts/latent_class_limited.csv",
     "ORDERED;Lhs=yord;Rhs=one,x$\nORDERED;Lhs=yord;Rhs=one,x;LCM;PTS=2$"},
    {33, "latent class zero-inflated Poisson", "scripts/latent_class_counts.csv",
     "POISSON;Lhs=yz;Rhs=one,x;Rh2=w;ZIP;LCM;PTS=2$"},
    {33, "latent class hurdle", "scripts/latent_class_counts.csv",
     "POISSON;Lhs=yh;Rhs=one,x;Rh2=one,w;Hurdle$\nPOISSON;Lhs=yh;Rhs=one,x;Rh2=one,w;Hurdle;LCM;"
     "PTS=2$"},
    // Both classes' alpha inside (121 and 1.15): on latent_class_npreg.csv's YP one class runs to
    // the Poisson (alpha 1e6 and more), where the log-gamma terms round far above F's digits.
    {33, "latent class negbin", "scripts/latent_class_counts.csv",
     "NEGBIN;Lhs=yh;Rhs=one,x;LCM;PTS=2$"},
    {33, "latent class zero-inflated negbin", "scripts/latent_class_counts.csv",
     "NEGBIN;Lhs=yz;Rhs=one,x;Rh2=one,w;ZIP;LCM;PTS=2$"},
    {33, "latent class frontier in two standard deviations", "scripts/frontier_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;LCM;PTS=2;Pds=5;Rst=b1,b2,b3,b4,b5,b6,b7,b8,b9,b10,p1,0$"},
    {33, "latent class exponential", "scripts/latent_class_loglinear.csv",
     "LOGLINEAR;Lhs=yexp;Rhs=one,x;Model=Exponential;LCM;PTS=2$"},
    {33, "latent class gamma", "scripts/latent_class_loglinear.csv",
     "LOGLINEAR;Lhs=ygam;Rhs=one,x;Model=Gamma;LCM;PTS=2$"},
    {33, "latent class binomial", "scripts/latent_class_loglinear.csv",
     "LOGLINEAR;Lhs=ybin;Rhs=one,x;Model=Binomial;Trials=10;LCM;PTS=2$"},
    {33, "latent class frontier", "scripts/frontier_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;LCM;PTS=2;Pds=5$"},
    {33, "latent class exponential frontier", "scripts/frontier_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=E$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=E;LCM;PTS=2;Pds=5$"},
    {33, "latent class time-varying frontier", "scripts/frontier_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;Hfu=x2;Rh2=x1$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=2;Rh2=x2;Rpm=x1$"},
    {33, "latent class on-site negbin", "scripts/../oracle/mixed/latent_class_stratified.csv",
     "NEGBIN;Lhs=y;Rhs=one,x1,d1;Model=NBE;LCM;PTS=2;Pds=4$"},
    {33, "latent class inverse hyperbolic sine tobit",
     "scripts/../oracle/mixed/ihs_tobit_panel.csv",
     "SAMPLE;1-120$\nTOBIT;Lhs=y;Rhs=one,x1;Model=IHS;LCM;Pts=20;Pds=4$"},
    {30, "random-parameters censored Poisson", "scripts/random_parameters_epil.csv",
     "POISSON;Lhs=y;Rhs=one,lbase,trt;Limit=10;RPM;FCN=one(N);PTS=20;HALTON;Pds=4$"},
    {30, "fixed-management frontier with means", "scripts/frontier_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N),x1(N);Common;Mgt;Means;PTS=20;HALTON;Pds=5$"},
    {33, "latent class truncated frontier", "scripts/frontier_truncated_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T;LCM;PTS=1;Pds=5$"},
    {33, "latent class survival", "scripts/random_parameters_weibull.csv",
     "CREATE;logt=log(t)$\nSURVIVAL;Lhs=logt,d;Rhs=one,x1;Model=Weibull;LCM;PTS=2;Pds=4$"},
    {39, "random thresholds on a panel", "scripts/random_parameters_wine.csv",
     "ORDERED;Lhs=r;Rhs=one,temp,contact;RTM;Halton;Pts=20;Pds=8;Rst=b1,b2,b3,b4,b5,b6,b7,0,0$"},
    {46, "random parameters of a user's likelihood",
     "scripts/../oracle/userfunc/user_random_parameters.csv",
     "RPMAX;Labels=b0(0.3|N),b1[0.5];Fcn=exp(-exp(b0+b1*x1)+y*(b0+b1*x1)-lgm(y+1));Pds=4;Pts=20;"
     "Halton$"},
    // (Its curvature is the Gauss-Newton matrix of the moments, not their Hessian.)
    {51, "BLP random-coefficients logit", "scripts/../oracle/mixed/blp_markets.csv",
     "BLPL;Lhs=share;Rhs=one,x2,price;Inst=one,x1,x2,w1,w2,w3;RPL=x1;Pds=8$", true},
    {30, "random parameters", "limited/affairs.csv",
     "POISSON;Lhs=affairs;Rhs=one,age,yrsmarr;RPM;FCN=one(N),yrsmarr(N);Correlated;PTS=25;"
     "HALTON$"},
};

// One evaluation of the criterion of code at b (1-based), with or without its curvature.
struct Evaluation {
  bool ok = false;
  double F = 0.0;
  std::vector<double> g, H;
};

Evaluation Evaluate(int code, const std::vector<double>& b, const CriterionData& data,
                    bool curvature) {
  const int n = static_cast<int>(b.size()) - 1;
  Evaluation e;
  e.g.assign(static_cast<std::size_t>(n + 4), 0.0);
  e.H.assign(static_cast<std::size_t>((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(e.g.data(), n), .H = Vec1<double>(e.H)};
  EvaluateModelCriterion(code, {.curvature = curvature}, Vec1<const double>(b), out, data);
  e.F = out.F;
  e.ok = out.err == 0 && std::isfinite(e.F);
  return e;
}

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// The relative step of the gradient's differences (the step is 1e-5 |b|, 1e-5 for b = 0):
// small against a variance or a reciprocal, so that neither is stepped across a good part of
// its value.
constexpr double kRelativeStep = 1e-5;

double Step(double b) {
  return kRelativeStep * (b != 0.0 ? std::fabs(b) : 1.0);
}

// The central-difference gradient of F at b (gn[1..n]) by the shared routine; false when a
// point could not be evaluated.
bool DifferenceGradient(int code, const std::vector<double>& b, const CriterionData& data,
                        std::vector<double>& gn) {
  const int n = static_cast<int>(b.size()) - 1;
  gn.assign(b.size(), 0.0);
  const DifferencedFunction F = [&](std::span<const double> p, double& value) {
    std::vector<double> at(Z(n + 1), 0.0);
    std::copy(p.begin(), p.end(), at.begin() + 1);
    const Evaluation e = Evaluate(code, at, data, false);
    value = e.F;
    return e.ok;
  };
  return ComputeCentralDifferenceGradient(F, std::span<const double>(b.data() + 1, Z(n)),
                                          kRelativeStep, std::span<double>(gn.data() + 1, Z(n)));
}

// Each observation's log-likelihood term at a criterion's last evaluation with curvature, where
// its data keep them: start(data, undo) asks the data to keep them (false: data of another
// type) and leaves in undo what puts the data back; terms(data, out) reads them (false: this
// form keeps none). The terms are weighted (the fixtures carry no weights); one that does not
// enter is NaN or 0. A criterion of random effects or classes gives one term per group or
// individual, as its outer products are the groups'.
struct ObservationTermsAccess {
  std::function<bool(const CriterionData&, std::function<void()>& undo)> start;
  std::function<bool(const CriterionData&, std::vector<double>& out)> terms;
};

// The terms in member Terms of a T, kept while its flag Keep is set (none: always kept).
template <typename T, auto Terms, auto Keep = nullptr>
ObservationTermsAccess MemberTerms() {
  return {[](const CriterionData& d, std::function<void()>& undo) {
            T* s = d.get<T>();
            if (s == nullptr) return false;
            if constexpr (Keep != nullptr) {
              const bool kept = s->*Keep;
              s->*Keep = true;
              undo = [s, kept] { s->*Keep = kept; };
            }
            return true;
          },
          [](const CriterionData& d, std::vector<double>& out) {
            const T* s = d.get<T>();
            if (s == nullptr) return false;
            out = s->*Terms;
            return true;
          }};
}

// The terms in the vector a T's kept record points at, which the test supplies when the
// driver has not.
template <typename T>
ObservationTermsAccess PointedTerms() {
  static std::vector<double> kept;
  return {[](const CriterionData& d, std::function<void()>& undo) {
            T* s = d.get<T>();
            if (s == nullptr) return false;
            std::vector<double>* was = s->kept.logl;
            if (was == nullptr) s->kept.logl = &kept;
            undo = [s, was] { s->kept.logl = was; };
            return true;
          },
          [](const CriterionData& d, std::vector<double>& out) {
            const T* s = d.get<T>();
            if (s == nullptr || s->kept.logl == nullptr) return false;
            out = *(s->kept.logl);
            return true;
          }};
}

// The count criteria keep their terms in a record the driver may hand them.
ObservationTermsAccess CountTerms() {
  static CountObservationTermsRecord kept;
  return {[](const CriterionData& d, std::function<void()>& undo) {
            CountCriterionData* s = d.get<CountCriterionData>();
            if (s == nullptr) return false;
            CountObservationTermsRecord* was = s->terms;
            if (was == nullptr) s->terms = &kept;
            undo = [s, was] { s->terms = was; };
            return true;
          },
          [](const CriterionData& d, std::vector<double>& out) {
            const CountCriterionData* s = d.get<CountCriterionData>();
            if (s == nullptr || s->terms == nullptr) return false;
            out = s->terms->logl;
            return true;
          }};
}

// The censored regression's random-effects form keeps its group's term in each of the group's
// rows; the joint tobit's variance of the second equation is concentrated out, so that its
// criterion is no sum of observations' terms (its outer products stand for the information
// only).
ObservationTermsAccess CensoredTerms() {
  const ObservationTermsAccess rows =
      MemberTerms<CensoredRegressionSample, &CensoredRegressionSample::term,
                  &CensoredRegressionSample::keep_terms>();
  return {rows.start, [rows](const CriterionData& d, std::vector<double>& out) {
            const CensoredRegressionSample* s = d.get<CensoredRegressionSample>();
            if (s == nullptr || s->joint) return false;
            if (!s->random_effects) return rows.terms(d, out);
            out.clear();
            for (std::size_t g = 0; g + 1 < s->group_start.size(); ++g) {
              double v = 0.0;
              for (int i = s->group_start[g]; i < s->group_start[g + 1]; ++i)
                if (std::isfinite(s->term[Z(i)])) v = s->term[Z(i)];
              out.push_back(v);
            }
            return true;
          }};
}

// The random parameters' individuals; the regression's final evaluation scores its residuals
// clipped at 5 sigma (for its covariance), so that its outer products are not those of its
// terms' derivatives.
ObservationTermsAccess RandomParametersTerms() {
  const ObservationTermsAccess all =
      MemberTerms<RandomParametersSample, &RandomParametersSample::logl>();
  return {all.start, [all](const CriterionData& d, std::vector<double>& out) {
            const RandomParametersSample* s = d.get<RandomParametersSample>();
            if (s == nullptr || s->form.density == PeriodDensity::kLinear) return false;
            return all.terms(d, out);
          }};
}

// The frontier's random-effects panel stage keeps each group's term; the cross-section forms
// each observation's.
ObservationTermsAccess FrontierTerms() {
  const ObservationTermsAccess rows =
      MemberTerms<FrontierSample, &FrontierSample::term, &FrontierSample::keep_terms>();
  return {rows.start, [rows](const CriterionData& d, std::vector<double>& out) {
            const FrontierSample* s = d.get<FrontierSample>();
            if (s != nullptr && s->panel != nullptr) {
              out = s->panel->group_logl;
              return true;
            }
            return rows.terms(d, out);
          }};
}

const std::vector<ObservationTermsAccess>& ObservationTermsTable() {
  static const std::vector<ObservationTermsAccess> table = {
      MemberTerms<BivariateOrderedSample, &BivariateOrderedSample::logl>(),
      MemberTerms<SelectionLikelihoodSample, &SelectionLikelihoodSample::logl>(),
      MemberTerms<GroupedSelectionSample, &GroupedSelectionSample::logl>(),
      MemberTerms<BivariateTobitSample, &BivariateTobitSample::logl>(),
      MemberTerms<SwitchingSample, &SwitchingSample::logl>(),
      MemberTerms<MultivariateProbitSample, &MultivariateProbitSample::logl>(),
      MemberTerms<SimulatedSelectionSample, &SimulatedSelectionSample::logl>(),
      RandomParametersTerms(),
      MemberTerms<LatentClassModelSample, &LatentClassModelSample::logl>(),
      MemberTerms<ExtendedTobitSample, &ExtendedTobitSample::term,
                  &ExtendedTobitSample::keep_terms>(),
      MemberTerms<SurvivalModelSetup, &SurvivalModelSetup::obs_logl,
                  &SurvivalModelSetup::keep_terms>(),
      CensoredTerms(),
      FrontierTerms(),
      CountTerms(),
      PointedTerms<CountHeterogeneityData>(),
      PointedTerms<NegbinXData>(),
  };
  return table;
}

struct Finding {
  std::string where;
  std::string text;
};

class DerivativeCheck {
 public:
  static DerivativeCheck* active;

  explicit DerivativeCheck(const Fixture& f) : fixture_(f) {}

  // The fit reaches points of its own (Newton's iterations, the end of an optimiser run, the
  // curvature a driver asks for at its estimates). The derivatives are checked at the first
  // and at every stationary one (the estimates of each stage of a fit), a point met again
  // once, each time also at a point away from it; at most six points in all.
  static void Observe(int code, Vec1<const double> b, const CriterionData& data) {
    if (active == nullptr || code != active->fixture_.code || active->calls_ >= 6) return;
    const int n = b.size();
    std::vector<double> at(b.base(), b.base() + n + 1);
    if (at == active->last_) return;
    const Evaluation e = Evaluate(code, at, data, true);
    double norm = 0.0;
    for (int k = 1; k <= n; ++k) norm = std::max(norm, std::fabs(e.g[Z(k)]));
    const bool stationary = e.ok && norm <= 1e-5 * (1.0 + std::fabs(e.F));
    if (active->calls_ > 0 && !stationary) return;
    ++active->calls_;
    active->last_ = at;
    const std::string call = " (point " + std::to_string(active->calls_) + ")";
    active->Check(at, data, "at the point the fit reached" + call, stationary);
    const std::vector<double> away = active->AwayPoint(at, e, data);
    if (!away.empty()) active->Check(away, data, "at a point away from it" + call, false);
    // The criterion's own records as the driver left them: its evaluation at that point.
    (void)Evaluate(code, at, data, true);
  }

  bool checked() const { return calls_ > 0; }
  // Whether the Hessian was checked where the criterion's kind says it can be.
  bool hessian_checked() const { return !hessian_left_ || hessian_checks_ > 0; }
  const std::vector<Finding>& findings() const { return findings_; }

 private:
  // What the criterion leaves in H at an evaluation with this data (kOuterProducts: a matrix
  // that is not its Hessian): what the fixture says, else what the data's form leaves (each
  // criterion's header says so): the Hessian of the frontier forms that have one (the
  // half-normal and the exponential without variance lists, the pooled stage of a panel fit
  // among them); the outer products of the censored regression's heteroscedastic,
  // random-effects and joint forms, of the binary choice criteria's random-effects panels and
  // partial observability, of every ordered form but the plain one, of the latent classes'
  // inverse hyperbolic sine tobit and time-varying frontier, and of the parametric survival
  // forms without Newton's matrix; the choice forms that take outer products into their
  // second derivatives or leave their information; else what the code declared.
  CriterionCurvature Curvature(const CriterionData& data) const {
    if (fixture_.no_hessian) return CriterionCurvature::kOuterProducts;
    // A frontier search other than Newton's runs on the outer products (outer_products set).
    if (const FrontierSample* s = data.get<FrontierSample>(); s != nullptr && s->outer_products)
      return CriterionCurvature::kOuterProducts;
    if (const FrontierSample* s = data.get<FrontierSample>();
        s != nullptr && s->panel == nullptr && s->ExactHessian())
      return CriterionCurvature::kHessian;
    if (const CensoredRegressionSample* s = data.get<CensoredRegressionSample>();
        s != nullptr && (s->het || s->random_effects || s->joint))
      return CriterionCurvature::kOuterProducts;
    if (const ProbitSampleRecord* s = data.get<const ProbitSampleRecord>();
        s != nullptr && (s->panel.active || s->k2 > 0))
      return CriterionCurvature::kOuterProducts;
    if (const LogitSampleRecord* s = data.get<LogitSampleRecord>(); s != nullptr && s->panel)
      return CriterionCurvature::kOuterProducts;
    if (const LatentClassModelSample* s = data.get<LatentClassModelSample>();
        s != nullptr && (s->ihs_form || s->base.form.frontier_time_varying))
      return CriterionCurvature::kOuterProducts;
    if (const SurvivalModelSetup* s = data.get<SurvivalModelSetup>();
        s != nullptr && !s->exact_hessian)
      return CriterionCurvature::kOuterProducts;
    // The heteroscedastic extreme value, generalized nested and Box-Cox forms take outer
    // products of scores into their second derivatives; the regret logit's curvature is its
    // information.
    if (const NestedCriterionData* d = data.get<const NestedCriterionData>();
        d != nullptr &&
        (d->layout.form.hev != 0 || d->layout.form.gnl != 0 || d->layout.form.box_cox != 0))
      return CriterionCurvature::kOuterProducts;
    if (const MnlCriterionData* d = data.get<const MnlCriterionData>();
        d != nullptr && d->layout.form.regret != 0)
      return CriterionCurvature::kOuterProducts;
    if (const OrderedSampleRecord* s = data.get<const OrderedSampleRecord>();
        s != nullptr && (!s->Plain() || s->joint != nullptr || s->misreporting != nullptr))
      return CriterionCurvature::kOuterProducts;
    return DeclaredCurvature(fixture_.code);
  }
  void Fail(const std::string& where, const std::string& text) {
    findings_.push_back({where, text});
  }

  // A point away from the optimum: each parameter moved by one of its standard errors as the
  // curvature at b measures it (1/sqrt|H(k,k)|; 2% of its value, or 0.01, where that is
  // not there), at most by its own size (or 1), in alternating directions, so that every
  // component of the gradient is of the size of its own curvature rather than near zero; the
  // moves are halved until the criterion can be evaluated there. Empty when it cannot be
  // evaluated near b at all.
  std::vector<double> AwayPoint(const std::vector<double>& b, const Evaluation& e,
                                const CriterionData& data) const {
    const int n = static_cast<int>(b.size()) - 1;
    std::vector<double> move(b.size(), 0.0);
    for (int k = 1; k <= n; ++k) {
      const double v = b[Z(k)], h = e.ok ? std::fabs(e.H[PackedIndex(k, k)]) : 0.0;
      const double fallback = v != 0.0 ? 0.02 * std::fabs(v) : 0.01;
      const double se = h > 0.0 && std::isfinite(h) ? 1.0 / std::sqrt(h) : fallback;
      move[Z(k)] = (k % 2 == 0 ? -1.0 : 1.0) * std::min(se, std::max(std::fabs(v), 1.0));
    }
    for (int halvings = 0; halvings < 8; ++halvings) {
      std::vector<double> p = b;
      for (int k = 1; k <= n; ++k) p[Z(k)] += move[Z(k)];
      if (Evaluate(fixture_.code, p, data, false).ok) return p;
      for (double& m : move) m *= 0.5;
    }
    return {};
  }

  void Check(const std::vector<double>& b, const CriterionData& data, const std::string& where,
             bool stationary) {
    const int code = fixture_.code;
    const int n = static_cast<int>(b.size()) - 1;
    // The gradient the search uses is the one without curvature (the random-parameters
    // regression's final evaluation scores its residuals clipped at 5 sigma, for its
    // covariance).
    const Evaluation e = Evaluate(code, b, data, true), e0 = Evaluate(code, b, data, false);
    if (!e.ok || !e0.ok) {
      Fail(where, "the criterion could not be evaluated");
      return;
    }
    std::vector<double> gn;
    if (!DifferenceGradient(code, b, data, gn)) {
      Fail(where, "a difference step could not be evaluated");
      return;
    }
    double scale = 0.0;
    for (int k = 1; k <= n; ++k) scale = std::max(scale, std::fabs(gn[Z(k)]));
    for (int k = 1; k <= n; ++k) {
      const double ga = e0.g[Z(k)];
      const double gd = gn[Z(k)];
      // 1e-4 of the component (or of the gradient's size), plus the rounding of F over the
      // difference step, plus an error that moves the estimate by 1e-5 of its standard
      // error (the sqrt of the curvature): where the gradient vanishes, the rounding of the
      // criteria that difference their own scores.
      const double curvature = std::fabs(e.H[PackedIndex(k, k)]);
      const double bound = 1e-4 * std::max(std::fabs(gd), 1e-3 * scale) +
                           1e-12 * (1.0 + std::fabs(e.F)) / Step(b[Z(k)]) +
                           (std::isfinite(curvature) ? 1e-5 * std::sqrt(curvature) : 0.0);
      if (!(std::fabs(ga - gd) <= bound)) {
        std::ostringstream s;
        s << "gradient of parameter " << k << ": analytic " << ga << ", differences " << gd;
        Fail(where, s.str());
      }
    }
    const CriterionCurvature curvature = Curvature(data);
    if (curvature == CriterionCurvature::kOuterProducts) {
      CheckOuterProducts(b, data, e, where);
      return;
    }
    hessian_left_ = true;
    // Newton's matrix is the Hessian only where the gradient vanishes: at the estimates.
    if (curvature == CriterionCurvature::kHessianAtEstimates && !stationary) return;
    ++hessian_checks_;
    // The latent classes leave the outer products in H where their Hessian is not positive
    // definite, and keep the Hessian beside them.
    std::vector<double> hessian = e.H;
    if (const LatentClassModelSample* s = data.get<LatentClassModelSample>();
        s != nullptr && s->used_outer_products && s->analytic.size() > Z(PackedIndex(n, n)))
      std::copy(s->analytic.begin(), s->analytic.begin() + PackedIndex(n, n) + 1, hessian.begin());
    // The Hessian's column k against the differences of the analytic gradient.
    std::vector<double> point = b, jac(Z(n) * Z(n), 0.0);
    const auto gradient = [&](const double* p, double* out) {
      const std::vector<double> at(p, p + n + 1);
      const Evaluation a = Evaluate(code, at, data, false);
      for (int i = 1; i <= n; ++i) out[i - 1] = a.g[Z(i)];
      return a.ok;
    };
    if (!CentralDifferenceJacobian(point.data(), n, n, gradient, jac.data())) {
      Fail(where, "a difference step of the gradient could not be evaluated");
      return;
    }
    double hscale = 0.0;
    for (int i = 1; i <= n; ++i) hscale = std::max(hscale, std::fabs(hessian[PackedIndex(i, i)]));
    for (int k = 1; k <= n; ++k)
      for (int i = 1; i <= n; ++i) {
        const double hd = jac[Z(i - 1) * Z(n) + Z(k - 1)];
        const double ha = hessian[PackedIndex(std::max(i, k), std::min(i, k))];
        const double bound = 1e-4 * std::max(std::fabs(hd), 1e-4 * hscale);
        if (!(std::fabs(ha - hd) <= bound)) {
          std::ostringstream s;
          s << "Hessian element (" << i << "," << k << "): analytic " << ha << ", differences "
            << hd;
          Fail(where, s.str());
        }
      }
  }

  // The outer products a BHHH covariance inverts, against the outer products of the central
  // differences of each observation's log-likelihood term, where the data keep those terms: a
  // score scaled in H (or kept apart from the gradient) leaves the estimates right and the
  // covariance wrong.
  void CheckOuterProducts(const std::vector<double>& b, const CriterionData& data,
                          const Evaluation& e, const std::string& where) {
    const ObservationTermsAccess* access = nullptr;
    std::function<void()> undo;
    for (const ObservationTermsAccess& a : ObservationTermsTable())
      if (a.start(data, undo)) {
        access = &a;
        break;
      }
    if (access == nullptr) return;
    const int code = fixture_.code;
    const int n = static_cast<int>(b.size()) - 1;
    const auto terms = [&](const double* p, std::vector<double>& out) {
      const std::vector<double> at(p, p + n + 1);
      if (!Evaluate(code, at, data, true).ok || !access->terms(data, out)) return false;
      for (double& v : out)
        if (!std::isfinite(v)) v = 0.0;  // an observation that does not enter
      return true;
    };
    std::vector<double> point = b, at_b;
    const bool kept = terms(point.data(), at_b) && !at_b.empty();
    const int m = static_cast<int>(at_b.size());
    std::vector<double> jac(Z(m) * Z(n), 0.0);
    const auto values = [&](const double* p, double* out) {
      std::vector<double> v;
      if (!terms(p, v) || static_cast<int>(v.size()) != m) return false;
      std::copy(v.begin(), v.end(), out);
      return true;
    };
    const bool differenced =
        kept && CentralDifferenceJacobian(point.data(), n, m, values, jac.data());
    (void)Evaluate(code, b, data, true);
    if (undo) undo();
    if (!kept) return;  // a form that keeps no terms
    if (!differenced) {
      Fail(where, "a difference step of the observations' terms could not be evaluated");
      return;
    }
    std::vector<double> O(Z(n) * Z(n), 0.0);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k <= j; ++k)
          O[Z(j) * Z(n) + Z(k)] += jac[Z(i) * Z(n) + Z(j)] * jac[Z(i) * Z(n) + Z(k)];
    for (int j = 1; j <= n; ++j)
      for (int k = 1; k <= j; ++k) {
        const double od = O[Z(j - 1) * Z(n) + Z(k - 1)];
        const double oa = e.H[PackedIndex(j, k)];
        const double size = std::sqrt(O[Z(j - 1) * Z(n + 1)] * O[Z(k - 1) * Z(n + 1)]);
        if (!(std::fabs(oa - od) <= 1e-4 * size + 1e-12)) {
          std::ostringstream s;
          s << "outer products (" << j << "," << k << "): criterion " << oa
            << ", differences of the observations' terms " << od;
          Fail(where, s.str());
        }
      }
  }

  Fixture fixture_;
  int calls_ = 0;
  int hessian_checks_ = 0;
  bool hessian_left_ = false;
  std::vector<double> last_;  // the last point checked
  std::vector<Finding> findings_;
};

DerivativeCheck* DerivativeCheck::active = nullptr;

class CriterionDerivatives : public ::testing::TestWithParam<Fixture> {};

TEST_P(CriterionDerivatives, AnalyticDerivativesEqualCentralDifferences) {
  const Fixture& f = GetParam();
  RegressHarness h;
  const std::string data = f.data;
  if (data.rfind("scripts/", 0) == 0)
    h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/" + data + "$");
  else
    RegressHarness::LoadCsv(data);
  DerivativeCheck check(f);
  DerivativeCheck::active = &check;
  ModelCriterionTable.observer = &DerivativeCheck::Observe;
  h.Run(f.commands);
  ModelCriterionTable.observer = nullptr;
  DerivativeCheck::active = nullptr;
  ASSERT_TRUE(check.checked()) << "code " << f.code << " (" << f.name
                               << "): the fixture never asked for the curvature\n"
                               << h.Dump();
  // A fixture whose form refuses its data checks only the stages before it.
  for (const std::string& e : h.Errors())
    EXPECT_EQ(e.find("Error"), std::string::npos) << f.name << ": " << e;
  EXPECT_TRUE(check.hessian_checked()) << h.Dump() << "code " << f.code << " (" << f.name
                                       << "): the Hessian was never checked at the estimates";
  for (const Finding& x : check.findings())
    ADD_FAILURE() << "code " << f.code << " (" << f.name << ") " << x.where << ": " << x.text;
}

INSTANTIATE_TEST_SUITE_P(EveryRegisteredCriterion, CriterionDerivatives,
                         ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           // "conditional logit" -> ConditionalLogit
                           std::string id;
                           bool start = true;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
                               start = true;
                               continue;
                             }
                             id += start ? static_cast<char>(
                                               std::toupper(static_cast<unsigned char>(*c)))
                                         : *c;
                             start = false;
                           }
                           return id;
                         });

// Criteria that no command fits through yet (the LOGIT forms that will use them answer 890):
// their derivatives are checked against central differences on their own data in
// tests/engine/discrete/fixed_effects_logit_test.cpp.
constexpr int kCheckedDirectly[] = {29, 53, 54};

// Every code the dispatch layer registers has a fixture above.
TEST(CriterionDerivativesCoverage, EveryRegisteredCodeHasAFixture) {
  InstallCommandRoutines();
  std::set<int> fixtures;
  for (const Fixture& f : kFixtures) fixtures.insert(f.code);
  for (const int code : kCheckedDirectly) fixtures.insert(code);
  for (int code = 1; code <= kModelCodeLimit; ++code) {
    if (ModelCriterionTable.routine[static_cast<std::size_t>(code)] == nullptr) continue;
    EXPECT_TRUE(fixtures.count(code) == 1)
        << "model code " << code << " (" << ModelCriterionRoutineName(code)
        << ") is registered without a derivative fixture";
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
