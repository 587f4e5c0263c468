# Reference values for the CREATE function table and the [BY(g)] group mean.
# Made with R 4.2.2 and mvtnorm 1.1-3 on 2026-12-12. Run from this folder:
#   Rscript create_functions.R
# Writes create_functions.csv (expression, value, tolerance) and group_means.csv (x, g, ave).
# The tolerance is 1e-10 except where the engine's own routine is built to a coarser
# precision: the normal density constant 0.39894228 (N01, TDD, INP, LMM, LMP: 1e-8), the
# incomplete gamma series stopped at 3e-7 relative change (CDF, IGF: 1e-7) and the bivariate
# normal quadrature (BVN: 1e-7).
# The expressions use the data row of the unit test: K = 3, M = 2.5, P = 0.3 with the
# namelists NBL = (K, M) and BNL = (K, P).
suppressMessages(library(mvtnorm))
options(digits = 17)
v <- list(
  c("PHI(1.3)", pnorm(1.3)), c("PHI(-2.7)", pnorm(-2.7)), c("N01(0.4)", dnorm(0.4)),
  c("LGM(4.5)", lgamma(4.5)), c("LGM(0.3)", lgamma(0.3)), c("GMA(5.5)", gamma(5.5)),
  c("PSI(2.2)", digamma(2.2)), c("PSP(2.2)", trigamma(2.2)),
  c("TDF(1.7,5)", pt(1.7, 5)), c("TDF(-0.4,12)", pt(-0.4, 12)), c("TDD(0.9,7)", dt(0.9, 7)),
  c("CDF(3.2,4)", pchisq(3.2, 4)), c("CDF(11.5,9)", pchisq(11.5, 9)), c("CDD(2.5,3)", dchisq(2.5, 3)),
  c("PSD(K,M)", dpois(3, 2.5)), c("PSN(K,M)", ppois(3, 2.5)), c("PSD(0,1)", exp(-1)),
  c("NBD(NBL,1.7)", dnbinom(3, size = 1.7, mu = 2.5)),
  c("NBP(NBL,1.7)", pnbinom(3, size = 1.7, mu = 2.5)),
  c("BND(BNL,8)", dbinom(3, 8, 0.3)), c("BNM(BNL,8)", pbinom(3, 8, 0.3)),
  c("BVN(0.3,-0.2,0.5)", pmvnorm(upper = c(0.3, -0.2), corr = matrix(c(1, .5, .5, 1), 2), algorithm = TVPACK())[1]),
  c("BVN(1.1,0.7,-0.4)", pmvnorm(upper = c(1.1, 0.7), corr = matrix(c(1, -.4, -.4, 1), 2), algorithm = TVPACK())[1]),
  c("INF(0.975)", qnorm(0.975)), c("INP(0.2)", dnorm(qnorm(0.2))), c("LGT(0.2)", qlogis(0.2)),
  c("LGP(0.8)", plogis(0.8)), c("ERF(0.6)", 2 * pnorm(0.6 * sqrt(2)) - 1),
  c("ERC(0.6)", 2 * pnorm(-0.6 * sqrt(2))), c("IGF(2.5,1.8)", pgamma(1.8, 2.5)),
  c("BTA(2.5,1.5)", beta(2.5, 1.5)), c("LGF(1.2)", dnorm(1.2, log = TRUE)),
  c("LMM(0.5)", -dnorm(0.5) / pnorm(0.5)), c("LMP(0.5)", dnorm(0.5) / pnorm(-0.5)),
  c("ATH(0.3)", atanh(0.3)), c("ASH(1.5)", asinh(1.5)), c("ACH(1.5)", acosh(1.5)),
  c("RSN(0.4)", asin(0.4)), c("RCS(0.4)", acos(0.4)), c("HTN(0.7)", tanh(0.7))
)
tol <- function(e) {
  f <- substr(e, 1, 3)
  if (f %in% c("N01", "TDD", "INP", "LMM", "LMP")) 1e-8
  else if (f %in% c("CDF", "IGF", "CDD")) 1e-7
  else if (f == "BVN") 1e-7
  else 1e-10
}
e <- sapply(v, `[`, 1)
out <- data.frame(expression = e, value = as.numeric(sapply(v, `[`, 2)), tolerance = sapply(e, tol))
write.csv(format(out, digits = 17), "create_functions.csv", row.names = FALSE, quote = TRUE)

set.seed(20261212)
g <- sample(0:6, 40, replace = TRUE)
x <- round(rnorm(40, 10, 3), 4)
write.csv(data.frame(x = x, g = g, ave = format(ave(x, g), digits = 17)), "group_means.csv",
          row.names = FALSE, quote = FALSE)
