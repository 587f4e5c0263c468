# Reference values for the partial-effects services (tests/estimation/partial_effects_test.cpp).
# Regenerate with:  Rscript make_partial_effects_oracle.R   (needs r-cran-aer)
# Reads swisslabor.csv (participation and foreign as 0/1, written by swisslabor_logit.R) and
# R's mtcars; writes partial_effects_reference.txt, one key and its values per line.
#
# Dummy regressors: glm fits of participation on one, income, age, education, youngkids,
# oldkids, foreign (probit, logit, complementary log-log; poisson for the exponential mean);
# at the regressor means with foreign set to 1 (t1) and 0 (t0): the discrete change
# F(t1) - F(t0) and its derivative with respect to b, f(t1) m1 - f(t0) m0.
#
# Evaluation points: mtcars with the groups variable g = 0 (cyl 4), -0.5 (cyl 8, truncated
# to 0), 2.7 (cyl 6, truncated to 2); the means of one, wt, hp by code (aggregate) and overall.
#
# Decomposition: lm(mpg ~ wt + hp) on am = 0 (a), am = 1 (b) and pooled; F(c, s) the mean of
# predict(fit_c, sample s); the Wald statistic (b_a - b_b)' (V_a + V_b)^-1 (b_a - b_b).
suppressPackageStartupMessages(library(AER))
d <- read.csv("swisslabor.csv")
f <- participation ~ income + age + education + youngkids + oldkids + foreign
ctl <- glm.control(epsilon = 1e-14, maxit = 100)
X <- model.matrix(f, d)
m <- colMeans(X)
out <- file("partial_effects_reference.txt", "w")
w <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(c(paste("# R", paste(R.version$major, R.version$minor, sep = "."), "AER",
                   as.character(packageVersion("AER"))),
             paste("# data: swisslabor.csv md5", tools::md5sum("swisslabor.csv"))), out)
w("means", m)
forms <- list(
  probit = list(fam = binomial(link = "probit"), F = pnorm, f = dnorm),
  logit = list(fam = binomial(link = "logit"), F = plogis, f = dlogis),
  cloglog = list(fam = binomial(link = "cloglog"), F = function(t) 1 - exp(-exp(t)),
                 f = function(t) exp(t) * exp(-exp(t))),
  exp = list(fam = poisson(link = "log"), F = exp, f = exp))
k <- ncol(X)
for (nm in names(forms)) {
  fo <- forms[[nm]]
  b <- coef(glm(f, family = fo$fam, data = d, control = ctl))
  m1 <- m; m1["foreign"] <- 1
  m0 <- m; m0["foreign"] <- 0
  t1 <- sum(b * m1); t0 <- sum(b * m0)
  w(paste0(nm, ".b"), b)
  w(paste0(nm, ".effect"), fo$F(t1) - fo$F(t0))
  w(paste0(nm, ".jacobian"), fo$f(t1) * m1 - fo$f(t0) * m0)
}

mt <- mtcars
mt$g <- ifelse(mt$cyl == 4, 0, ifelse(mt$cyl == 8, -0.5, 2.7))
mt$code <- trunc(mt$g)
agg <- aggregate(cbind(one = 1, wt, hp) ~ code, data = mt, FUN = mean)
for (i in seq_len(nrow(agg))) w(paste0("groups.mean", agg$code[i]), unlist(agg[i, c("one", "wt", "hp")]))
w("groups.all", c(1, mean(mt$wt), mean(mt$hp)))

fa <- lm(mpg ~ wt + hp, data = mt[mt$am == 0, ])
fb <- lm(mpg ~ wt + hp, data = mt[mt$am == 1, ])
fp <- lm(mpg ~ wt + hp, data = mt)
fits <- list(a = fa, b = fb, p = fp)
for (nm in names(fits)) {
  w(paste0("decompose.", nm, ".b"), coef(fits[[nm]]))
  w(paste0("decompose.", nm, ".vcov"), t(vcov(fits[[nm]])))
  w(paste0("decompose.", nm, ".sigma"), summary(fits[[nm]])$sigma)
}
sa <- mt[mt$am == 0, ]; sb <- mt[mt$am == 1, ]
Fm <- sapply(fits, function(fit) c(mean(predict(fit, sa)), mean(predict(fit, sb))))
w("decompose.F", Fm)  # by columns: (a,a) (a,b) (b,a) (b,b) (p,a) (p,b)
bw <- 0.5 * coef(fa) + 0.5 * coef(fb)
w("decompose.weighted.F", c(mean(model.matrix(~ wt + hp, sa) %*% bw),
                            mean(model.matrix(~ wt + hp, sb) %*% bw)))
dd <- coef(fa) - coef(fb)
W <- as.numeric(t(dd) %*% solve(vcov(fa) + vcov(fb)) %*% dd)
w("decompose.wald", c(W, length(dd), pchisq(W, length(dd), lower.tail = FALSE)))
close(out)
