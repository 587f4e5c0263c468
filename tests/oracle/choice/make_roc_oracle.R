# Reference values of the ROC curve (PROBIT/LOGIT;ROC), BINARY CHOICE and the maximum score
# prediction table, from R. Run: Rscript make_roc_oracle.R > roc_reference.txt
# SwissLabor (AER), participation (0/1) on one, income, age, education, youngkids, oldkids,
# foreign (0/1): the data are those of probit_reference.txt. Single precision is emulated by
# a round trip through writeBin(size = 4). The ROC grid: 201 cutoffs t, t(1) = 1 and
# t(k+1) = t(k) - 0.005 rounded to single precision; an observation is predicted one when
# t < p with p the single-precision probability; shares of ones predicted one and zeros
# predicted zero; the area by trapezoids over the single-precision points. pROC::auc is the
# exact area under the empirical curve, which the grid approximates.
suppressMessages({
  library(AER)
  library(ordinal)
  library(numDeriv)
  library(pROC)
})
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
f32 <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4,
                           n = length(x))
data("SwissLabor")
d <- SwissLabor
y <- as.numeric(d$participation == "yes")
foreign <- as.numeric(d$foreign == "yes")
X <- cbind(1, d$income, d$age, d$education, d$youngkids, d$oldkids, foreign)
N <- length(y)
write.csv(data.frame(part = y, income = d$income, age = d$age, educ = d$education,
                     youngk = d$youngkids, oldk = d$oldkids, foreign = foreign),
          "swisslabor.csv", row.names = FALSE, quote = FALSE)

roc_grid <- function(p) {
  p <- f32(p)
  N1 <- sum(y); N0 <- N - N1
  t <- 1
  tab <- matrix(0, 201, 3)
  for (k in 1:201) {
    pred <- t < p
    tab[k, ] <- c(1 + (1 - k) * 0.005, sum(y == 1 & pred) / N1, sum(y == 0 & !pred) / N0)
    t <- f32(t - f32(0.005))
  }
  tab <- matrix(f32(tab), 201, 3)
  x <- f32(1 - tab[, 3])
  s <- tab[, 2]
  area <- sum(0.5 * (s[-1] + s[-201]) * diff(x))
  list(tab = tab, area = area)
}
emit <- function(key, b, p) {
  g <- roc_grid(p)
  out(paste0(key, ".b"), b)
  out(paste0(key, ".operchar"), t(g$tab))
  out(paste0(key, ".area"), g$area)
  out(paste0(key, ".auc"), as.numeric(auc(roc(y, p, quiet = TRUE, direction = "<"))))
}
ctl <- glm.control(epsilon = 1e-14, maxit = 100)
probit <- glm(y ~ X - 1, family = binomial(link = "probit"), control = ctl)
logit <- glm(y ~ X - 1, family = binomial(link = "logit"), control = ctl)
clog <- glm(y ~ X - 1, family = binomial(link = "cloglog"), control = ctl)
cat("# probit, logit and complementary log-log by glm\n")
emit("probit", coef(probit), pnorm(drop(X %*% coef(probit))))
emit("logit", coef(logit), plogis(drop(X %*% coef(logit))))
emit("cloglog", coef(clog), -expm1(-exp(drop(X %*% coef(clog)))))

# Heteroscedastic probit, variance list age, by ordinal::clm (threshold = -constant).
dd <- data.frame(yf = factor(y), income = X[, 2], age = X[, 3], educ = X[, 4], young = X[, 5],
                 old = X[, 6], foreign = X[, 7])
cf <- clm(yf ~ income + age + educ + young + old + foreign, scale = ~ age, data = dd,
          link = "probit", control = clm.control(gradTol = 1e-12, maxIter = 500))
bh <- c(-cf$alpha, cf$beta, cf$zeta)
cat("# heteroscedastic probit, variance list age\n")
emit("hetprobit", bh, pnorm(drop(X %*% bh[1:7]) / exp(bh[8] * X[, 3])))

# Scobit (BURR) on one, income, age, youngkids: P = Lambda(b'x)^alpha, by optim then Newton.
Xb <- X[, c(1, 2, 3, 5)]
llburr <- function(p) {
  z <- drop(Xb %*% p[1:4])
  lP <- -p[5] * log1p(exp(-z))
  sum(y * lP + (1 - y) * log(-expm1(lP)))
}
grburr <- function(p) {
  z <- drop(Xb %*% p[1:4])
  lL <- -log1p(exp(-z))
  lP <- p[5] * lL
  m <- y - (1 - y) * exp(lP) / (-expm1(lP))
  c(drop(crossprod(Xb, m * p[5] * (1 - exp(lL)))), sum(m * lL))
}
o <- optim(c(coef(glm(y ~ Xb - 1, family = binomial)), 1), function(p) -llburr(p),
           function(p) -grburr(p), method = "BFGS", control = list(reltol = 1e-15, maxit = 10000))
pb <- o$par
for (i in 1:20) pb <- pb - solve(jacobian(grburr, pb), grburr(pb))
cat("# Scobit: one, income, age, youngkids, then the shape\n")
emit("burr", pb, plogis(drop(Xb %*% pb[1:4]))^pb[5])

# Arctangent: P = (2/pi) atan(exp(b'x)), by optim then Newton.
llarct <- function(p) {
  z <- drop(X %*% p)
  sum(y * log(2 / pi * atan(exp(z))) + (1 - y) * log(2 / pi * atan(exp(-z))))
}
grarct <- function(p) {
  e <- exp(drop(X %*% p))
  drop(crossprod(X, (y / (2 / pi * atan(e)) - (1 - y) / (2 / pi * atan(1 / e))) *
                    (2 / pi) * e / (1 + e^2)))
}
o <- optim(coef(logit) / 2, function(p) -llarct(p), function(p) -grarct(p), method = "BFGS",
           control = list(reltol = 1e-15, maxit = 10000))
pa <- o$par
for (i in 1:20) pa <- pa - solve(jacobian(grarct, pa), grarct(pa))
cat("# arctangent\n")
emit("arct", pa, 2 / pi * atan(exp(drop(X %*% pa))))

# BINARY CHOICE with the probit coefficients: counts of p > T* before and after a change.
bp <- coef(probit)
count_ones <- function(Xs, b, pf, T = 0.5) sum(pf(drop(Xs %*% b)) > T)
pprobit <- function(z) pnorm(pmin(pmax(z, -8), 8))
plogit <- function(z) { z <- pmin(pmax(z, -40), 40); exp(z) / (1 + exp(z)) }
pclog <- function(z) { z <- pmin(pmax(z, -5), 5); 1 - exp(-exp(z)) }
pgomp <- function(z) { z <- pmin(pmax(z, -5), 5); exp(-exp(-z)) }
changed <- function(col, f) { Xs <- X; Xs[, col] <- f(Xs[, col]); Xs }
cat("# BINARY CHOICE: base count, scenario count (ones predicted)\n")
out("bc.income_plus1", c(count_ones(X, bp, pprobit), count_ones(changed(2, function(x) x + 1), bp, pprobit)))
out("bc.income_times2", c(count_ones(X, bp, pprobit), count_ones(changed(2, function(x) 2 * x), bp, pprobit)))
out("bc.limit03", c(count_ones(X, bp, pprobit, 0.3), count_ones(changed(2, function(x) x + 1), bp, pprobit, 0.3)))
out("bc.age_rev3", c(count_ones(X, bp, pprobit), count_ones(changed(3, function(x) 3 - x), bp, pprobit)))
out("bc.age_set5", c(count_ones(X, bp, pprobit), count_ones(changed(3, function(x) 0 * x + 5), bp, pprobit)))
out("bc.logit", c(count_ones(X, bp, plogit), count_ones(changed(2, function(x) x + 1), bp, plogit)))
out("bc.cloglog", c(count_ones(X, bp, pclog), count_ones(changed(2, function(x) x + 1), bp, pclog)))
out("bc.gompertz", c(count_ones(X, bp, pgomp), count_ones(changed(2, function(x) x + 1), bp, pgomp)))
# The plot of foreign over (0, 1), the other variables at their means: 200 single-precision
# points.
m <- colMeans(X)
xr <- f32(0 + (0:199) * ((1 - 0) * 0.005025125628140704))
pts <- sapply(xr, function(v) { x <- m; x[7] <- v; pprobit(sum(bp * x)) })
out("bc.plot_x", xr)
out("bc.plot_p", f32(pts))
out("bc.income_range", range(X[, 2]))

# Maximum score prediction table with theta = the probit coefficients: table(y, x'theta > 0);
# with the complementary log-log rule, table(y, 1 - exp(-exp(x'theta)) > 0.5).
z <- drop(X %*% bp)
out("mscore.sign", as.vector(t(table(y, z > 0))))
out("mscore.clog", as.vector(t(table(y, -expm1(-exp(z)) > 0.5))))
