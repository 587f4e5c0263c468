# Reference values of MPROBIT (the multivariate probit by simulated likelihood).
# Run: Rscript make_mprobit_oracle.R > mprobit_reference.txt
# Data: a fixed random subset of 1,000 rows of AER HealthInsurance, written to
# mprobit_health.csv: health, limit and insurance as 0/1 outcomes, age/10, female, married.
# M = 2 (health, insurance on one, age, female, married): VGAM's vglm(binom2.rho), and the
# same likelihood maximised here with pbivnorm. M = 3 (health, limit, insurance): the
# likelihood written out with mvtnorm's pmvnorm (Miwa's algorithm, exact to about 1e-10 in
# three dimensions), maximised with optim. The criterion at fixed parameters: F = -sum ln P
# with P the rectangle probabilities from pmvnorm, in the general form and under the
# selection rule (insurance decides whether health and limit are seen).
suppressMessages({
  library(AER); library(VGAM); library(mvtnorm); library(pbivnorm)
})
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_mprobit_oracle.R with", R.version.string, "\n")

data(HealthInsurance)
set.seed(91)
hi <- HealthInsurance[sort(sample(nrow(HealthInsurance), 1000)), ]
d <- data.frame(health = as.numeric(hi$health == "yes"),
                limit = as.numeric(hi$limit == "yes"),
                insuranc = as.numeric(hi$insurance == "yes"),
                age = hi$age / 10,
                female = as.numeric(hi$gender == "female"),
                married = as.numeric(hi$married == "yes"))
write.csv(d, "mprobit_health.csv")
X <- cbind(1, d$age, d$female, d$married)
K <- ncol(X)

# ---- M = 2 ----
fit2 <- vglm(cbind(health, insuranc) ~ age + female + married, binom2.rho, data = d)
cf <- coef(fit2)
b1 <- cf[c(1, 4, 6, 8)]; b2 <- cf[c(2, 5, 7, 9)]
rho <- rhobitlink(cf[3], inverse = TRUE)
out("m2.vglm", c(b1, b2, rho))
ll2 <- function(p) {
  a1 <- drop(X %*% p[1:K]); a2 <- drop(X %*% p[K + 1:K]); r <- p[2 * K + 1]
  q1 <- 2 * d$health - 1; q2 <- 2 * d$insuranc - 1
  sum(log(pbivnorm(q1 * a1, q2 * a2, q1 * q2 * r)))
}
own2 <- optim(c(b1, b2, rho), function(p) -ll2(p), method = "BFGS",
              control = list(reltol = 1e-14, maxit = 500))
out("m2.b", own2$par)
out("m2.logl", -own2$value)

# ---- M = 3 ----
Y <- cbind(d$health, d$limit, d$insuranc)
rowprob <- function(a, y, R) {
  lower <- ifelse(y == 1, -Inf, a); upper <- ifelse(y == 1, a, Inf)
  pmvnorm(lower = -upper, upper = -lower, corr = R, algorithm = Miwa(steps = 128))[1]
}
corr3 <- function(r) {
  R <- diag(3); R[2, 1] <- R[1, 2] <- r[1]; R[3, 1] <- R[1, 3] <- r[2]
  R[3, 2] <- R[2, 3] <- r[3]; R
}
# Rows of the general form: ln P_i; under the selection rule a row with y3 = 0 adds
# ln Phi(-a3) and the others the full three-dimensional probability.
rowll3 <- function(p, selection = FALSE) {
  A <- cbind(X %*% p[1:K], X %*% p[K + 1:K], X %*% p[2 * K + 1:K])
  R <- corr3(p[3 * K + 1:3])
  if (min(eigen(R, only.values = TRUE)$values) <= 0) return(rep(-1e10, nrow(A)))
  sapply(seq_len(nrow(A)), function(i) {
    if (selection && Y[i, 3] == 0) return(pnorm(-A[i, 3], log.p = TRUE))
    log(rowprob(A[i, ], Y[i, ], R))
  })
}
# Start: each equation's probit, the correlations of the pairs.
pr <- lapply(1:3, function(j) coef(glm(Y[, j] ~ X - 1, family = binomial(link = "probit"))))
start3 <- c(pr[[1]], pr[[2]], pr[[3]], 0.3, 0.1, 0.1)
fit3 <- optim(start3, function(p) -sum(rowll3(p)), method = "BFGS",
              control = list(reltol = 1e-10, maxit = 200, ndeps = rep(1e-5, length(start3))))
out("m3.b", fit3$par)
out("m3.logl", -fit3$value)

# ---- the criterion at fixed parameters ----
p0 <- c(0.9, -0.1, -0.1, 0.1, -1.2, 0.1, 0.05, -0.05, 0.3, 0.05, -0.2, 0.5, 0.2, -0.4, 0.1)
ell <- rowll3(p0)
out("fixed.b", p0)
out("fixed.F", -sum(ell))
out("fixed.rows", exp(ell[c(1, 2, 3, 500, 1000)]))
ells <- rowll3(p0, selection = TRUE)
out("fixed.sel.F", -sum(ells))
out("fixed.sel.rows", exp(ells[c(1, 2, 3, 500, 1000)]))
out("fixed.y3", Y[c(1, 2, 3, 500, 1000), 3])
