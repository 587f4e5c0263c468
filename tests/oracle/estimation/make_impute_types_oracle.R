# Reference values for the imputation equations of the non-linear types: a binary, a
# fractional, a multinomial, a count and an ordered outcome on the same two regressors, each
# missing in every tenth row. Writes impute_types.csv (the data, -999 for a missing value) and
# impute_types_reference.txt ("key v1 v2 ..." lines): each equation's coefficients fitted on
# the complete rows (glm binomial and quasibinomial, nnet::multinom, glm poisson,
# MASS::polr with the probit link), and at the missing rows the probabilities or means the
# fitted equation gives; and the ordered outcome fitted as a multinomial one.
# Run: Rscript make_impute_types_oracle.R (from this folder).
library(MASS)
library(nnet)
set.seed(20261213)
n <- 300
z1 <- round(rnorm(n), 4)
z2 <- round(runif(n, -1, 1), 4)
xb <- 0.3 + 0.8 * z1 - 0.6 * z2
yb <- as.numeric(runif(n) < plogis(xb))
yf <- round(plogis(xb + rnorm(n, 0, 0.5)), 4)
u1 <- exp(0.2 + 0.7 * z1)
u2 <- exp(-0.3 - 0.5 * z1 + 0.9 * z2)
pm <- cbind(1, u1, u2) / (1 + u1 + u2)
ym <- apply(pm, 1, function(p) sample(0:2, 1, prob = p))
yc <- rpois(n, exp(0.4 + 0.5 * z1 - 0.3 * z2))
yo <- cut(0.5 * z1 - 0.4 * z2 + rnorm(n), c(-Inf, -0.6, 0.2, 0.9, Inf), labels = FALSE) - 1
miss <- seq(10, n, by = 10)
d <- data.frame(z1, z2, yb, yf, ym, yc, yo)
dc <- d[-miss, ]
dm <- d[miss, ]
out_data <- d
for (v in c("yb", "yf", "ym", "yc", "yo")) out_data[miss, v] <- -999
write.csv(out_data, "impute_types.csv", row.names = FALSE)

fb <- glm(yb ~ z1 + z2, family = binomial, data = dc, control = list(epsilon = 1e-14))
ff <- glm(yf ~ z1 + z2, family = quasibinomial, data = dc, control = list(epsilon = 1e-14))
fm <- multinom(factor(ym) ~ z1 + z2, data = dc, reltol = 1e-14, maxit = 1000, trace = FALSE)
fc <- glm(yc ~ z1 + z2, family = poisson, data = dc, control = list(epsilon = 1e-14))
fo4 <- multinom(factor(yo) ~ z1 + z2, data = dc, reltol = 1e-14, maxit = 1000, trace = FALSE)
fo <- polr(factor(yo) ~ z1 + z2, data = dc, method = "probit",
           control = list(reltol = 1e-14, maxit = 1000))
zeta <- fo$zeta

out <- file("impute_types_reference.txt", "w")
w <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
w("missing_rows", miss)
w("b_yb", coef(fb))
w("b_yf", coef(ff))
w("b_ym", as.vector(t(coef(fm))))
w("b_yc", coef(fc))
# The engine's ordered index has a constant and thresholds measured from the first cut.
w("b_yo", c(-zeta[1], coef(fo), zeta[-1] - zeta[1]))
# The ordered outcome's four values taken as a multinomial outcome.
w("b_yo_ml", as.vector(t(coef(fo4))))
w("p_yb", predict(fb, dm, type = "response"))
w("m_yf", predict(ff, dm, type = "response"))
w("p_ym", as.vector(t(predict(fm, dm, type = "probs"))))
w("m_yc", predict(fc, dm, type = "response"))
w("p_yo", as.vector(t(predict(fo, dm, type = "probs"))))
close(out)
