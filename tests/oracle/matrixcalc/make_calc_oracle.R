# Reference values for the CALC functions: each line is "<CALC expression> <value>", the
# expression written as a CALC statement reads it and the value computed by base R.
# Run: Rscript make_calc_oracle.R > calc_reference.txt (from tests/oracle/matrixcalc).
m <- read.csv("../numerics/mtcars.csv")
out <- function(key, v) cat(key, formatC(v, digits = 17, format = "g"), "\n")
cat("#", R.version.string, "; pnorm/qt/qchisq/qf/pbeta/qbeta/digamma/trigamma/mean/sd/cor/quantile\n")
# Numbers only: distributions, their table values and the special functions.
out("PHI(1.96)", pnorm(1.96)); out("PHI(1,0.5,2)", pnorm(1, 0.5, 2)); out("N01(0.7)", dnorm(0.7))
out("NTB(0.975)", qnorm(0.975)); out("NTB(0.01,10,2)", qnorm(0.01, 10, 2))
out("TTB(0.975,10)", qt(0.975, 10)); out("TTB(0.025,10)", qt(0.025, 10)); out("TTB(0.9,3)", qt(0.9, 3))
out("TTB(0.95,2000)", qnorm(0.95))
out("TDS(2,5)", pt(2, 5)); out("TDS(-1.5,12)", pt(-1.5, 12)); out("TDS(2,1001)", pnorm(2))
out("CHI(3.2,2)", pchisq(3.2, 2)); out("CHI(11,7)", pchisq(11, 7))
out("CHI(2000,1500)", pnorm(sqrt(4000) - sqrt(2999)))
out("CHI(5,3,2)", pchisq(5, 3, ncp = 2)); out("FDS(2.5,3,20,1.5)", pf(2.5, 3, 20, ncp = 1.5))
out("CTB(0.95,4)", qchisq(0.95, 4)); out("CTB(0.05,30)", qchisq(0.05, 30))
out("FDS(2.5,3,20)", pf(2.5, 3, 20)); out("FTB(0.95,3,20)", qf(0.95, 3, 20))
out("FTB(0.99,2,40)", qf(0.99, 2, 40)); out("FTB(0.95,1,1)", qf(0.95, 1, 1))
out("FTB(0.95,4,1)", qf(0.95, 4, 1)); out("FTB(0.95,3,20000)", qchisq(0.95, 3) / 3)
out("TDD(0.5,8)", dt(0.5, 8)); out("TDF(1.2,8)", pt(1.2, 8)); out("CDD(2.5,4)", dchisq(2.5, 4))
out("CDF(2.5,4)", pchisq(2.5, 4))
out("GMA(5)", gamma(5)); out("GMA(5,1)", digamma(5)); out("GMA(3.5,2)", trigamma(3.5))
out("LGM(7.5)", lgamma(7.5)); out("PSI(2.5)", digamma(2.5)); out("PSP(2.5)", trigamma(2.5))
out("BTA(2,3)", beta(2, 3)); out("BDS(0.3,2,5)", pbeta(0.3, 2, 5)); out("BTB(0.4,2,5)", qbeta(0.4, 2, 5))
out("BDD(0.3,2,5)", dbeta(0.3, 2, 5)); out("GMP(2,3,1.5)", pgamma(2, 3, rate = 1.5))
out("GTB(0.9,3,2)", qgamma(0.9, 3, rate = 2)); out("IGF(2.5,1.5)", pgamma(1.5, 2.5))
out("PSN(3,2.5)", ppois(3, 2.5)); out("PSD(3,2.5)", dpois(3, 2.5))
out("BND(3,10,0.5)", dbinom(3, 10, 0.5)); out("BNM(4,12,0.3)", pbinom(4, 12, 0.3))
out("NBP(2,3,1.5)", dnbinom(2, size = 1.5, mu = 3)); out("NBD(2,3,1.5)", pnbinom(2, size = 1.5, mu = 3))
out("ERF(0.5)", 2 * pnorm(sqrt(2) * 0.5) - 1); out("ERC(0.5)", 2 * pnorm(-sqrt(2) * 0.5))
# Truncated normal moments, from below (a = 0.5) and from above.
a <- 0.5; mu <- 1; s <- 2; z <- (a - mu) / s
l <- dnorm(z) / (1 - pnorm(z)); u <- dnorm(z) / pnorm(z)
out("TRM(0.5,1,2)", mu + s * l); out("TRV(0.5,1,2)", s^2 * (1 - l * (l - z)))
out("TRM(0.5,1,2,1)", mu - s * u); out("TRV(0.5,1,2,1)", s^2 * (1 - u * (u + z)))
# Poisson moments with k = 3 and mean 2.5.
k <- 3; lam <- 2.5; Y <- 0:200; p <- dpois(Y, lam)
out("ECU(3,2.5)", sum(pmin(Y, k) * p)); out("ECL(3,2.5)", sum(pmax(Y, k) * p))
out("ETU(3,2.5)", sum((Y * p)[Y < k]) / sum(p[Y < k])); out("ETL(3,2.5)", sum((Y * p)[Y > k]) / sum(p[Y > k]))
# Elementary and hyperbolic functions, the exponential distribution, the log normal density.
out("LOG(2.5)", log(2.5)); out("EXP(1.3)", exp(1.3)); out("SQR(7)", sqrt(7))
out("SIN(0.7)", sin(0.7)); out("COS(0.7)", cos(0.7)); out("TAN(0.7)", tan(0.7))
out("ABS(-3.2)", 3.2); out("LGT(0.3)", qlogis(0.3)); out("LGP(0.4)", plogis(0.4))
out("LGD(0.4)", dlogis(0.4)); out("RSN(0.3)", asin(0.3)); out("RCS(0.3)", acos(0.3))
out("EQL(2,2.00000001)", 1); out("NEQ(2,3)", 1); out("INT(-2.7)", trunc(-2.7))
out("FIX(-2.5)", -3); out("FIX(2.5)", 3); out("SGN(2)", 1); out("ATN(0.7)", atan(0.7))
out("ATH(0.5)", atanh(0.5)); out("ATI(0.5)", tanh(0.5)); out("ASH(1.2)", asinh(1.2))
out("ACH(1.2)", acosh(1.2)); out("AS1(1.2)", 1 / sqrt(1.2^2 + 1)); out("AC1(1.2)", 1 / sqrt(1.2^2 - 1))
out("AT1(0.5)", 1 / (1 - 0.5^2)); out("HSN(0.8)", sinh(0.8)); out("HCS(0.8)", cosh(0.8))
out("HTN(0.8)", tanh(0.8)); out("HS1(0.8)", cosh(0.8)); out("HC1(0.8)", sinh(0.8))
out("HT1(0.8)", 1 / cosh(0.8)^2); out("XPN(1.5,2)", pexp(1.5, 2)); out("LGF(0.7)", dnorm(0.7, log = TRUE))
# The skew normal (density and distribution, scale and shape), the normal by its series and
# by AS 241, the geometric pair.
sn <- function(x, s, a) integrate(function(t) 2 / s * dnorm(t / s) * pnorm(a * t / s), -Inf, x,
                                  rel.tol = 1e-13, abs.tol = 0)$value
out("FCS(0.5,1.5,2)", 2 / 1.5 * dnorm(0.5 / 1.5) * pnorm(2 * 0.5 / 1.5))
out("PCS(0.5,1.5,2)", sn(0.5, 1.5, 2)); out("PCS(-0.8,1,-1.5)", sn(-0.8, 1, -1.5))
out("GNN(0.7)", pnorm(0.7)); out("GNN(-2.3)", pnorm(-2.3)); out("GNI(0.3)", qnorm(0.3))
out("GNI(0.999)", qnorm(0.999))
out("GEO(3,0.3)", dgeom(2, 0.3)); out("GEP(3,0.3)", pgeom(2, 0.3))
# The printed tables: P(X = 2) and P(X <= 2), listed beside x = 2, and a standard deviation.
out("tbb_x2", dbinom(2, 10, 0.3)); out("tbb_cum2", pbinom(2, 10, 0.3))
out("tbp_x2", dpois(2, 2)); out("tbp_cum2", ppois(2, 2))
out("tbg_x2", dgeom(2, 0.3)); out("tbg_cum2", pgeom(2, 0.3))
out("tbh_x2", dhyper(2, 8, 12, 5)); out("tbh_cum2", phyper(2, 8, 12, 5))
out("tbh_sd", sqrt(5 * (8 / 20) * (12 / 20) * (20 - 5) / (20 - 1)))
out("tbn_x2", dnbinom(2, size = 3, prob = 0.4)); out("tbn_cum2", pnbinom(2, size = 3, prob = 0.4))
# FIT on a small outcome y with fitted probabilities p: the model's log likelihood and
# McFadden's measure against the constant-only one.
y <- c(0, 0, 1, 1, 0, 1); p <- c(0.2, 0.4, 0.7, 0.6, 0.3, 0.9)
ll <- sum(dbinom(y, 1, p, log = TRUE)); ll0 <- sum(dbinom(y, 1, mean(y), log = TRUE))
out("fit_logl", ll); out("fit_mcfadden", 1 - ll / ll0)
# Sample statistics of mtcars.
out("SUM(MPG)", sum(m$mpg)); out("XBR(MPG)", mean(m$mpg)); out("SDV(MPG)", sd(m$mpg))
out("VAR(HP)", var(m$hp)); out("COV(MPG,WT)", cov(m$mpg, m$wt)); out("COR(MPG,WT)", cor(m$mpg, m$wt))
out("DOT(MPG,WT)", sum(m$mpg * m$wt)); out("MPG'WT", sum(m$mpg * m$wt))
out("MIN(HP)", min(m$hp)); out("MAX(HP)", max(m$hp)); out("RMN(MPG)", which.min(m$mpg))
out("RMX(MPG)", which.max(m$mpg)); out("MED(MPG)", median(m$mpg)); out("MED(CYL)", median(m$cyl))
out("QNT(MPG,0.25)", quantile(m$mpg, 0.25, type = 7)); out("QNT(HP,0.9)", quantile(m$hp, 0.9, type = 7))
x <- m$mpg; n <- length(x); d <- x - mean(x); s2 <- sum(d^2) / (n - 1)
m3 <- sum(d^3) / (n - 1); m4 <- sum(d^4) / (n - 1)
out("SKU(MPG)", m3); out("KRT(MPG)", m4); out("RB1(MPG)", m3 / s2^1.5); out("BT2(MPG)", m4 / s2^2 - 3)
out("JBT(MPG)", n * ((m3 / s2^1.5)^2 / 6 + (m4 / s2^2 - 3)^2 / 24))
# The FOR[AM=1] subsample (lower-case keys are not CALC expressions).
out("for_am1_xbr_mpg", mean(m$mpg[m$am == 1])); out("for_am1_n", sum(m$am == 1))
out("for_am1_cor_mpg_wt", cor(m$mpg[m$am == 1], m$wt[m$am == 1]))
