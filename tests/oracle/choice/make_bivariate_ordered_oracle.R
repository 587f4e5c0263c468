# Reference values of PCOR and the bivariate ordered probit (ORDERED with two outcomes).
# Run: Rscript make_bivariate_ordered_oracle.R > bivariate_ordered_reference.txt
# It also writes soup_ordered_predictions.csv, each row's predicted cell at the bivariate estimates.
# Data: ordinal's soup (1,847 complete rows), written to soup_ordered.csv: sureness = SURENESS
# coded 0..5, soupfreq = SOUPFREQ coded 0..2 (">1/week" first), female, agegroup = AGEGROUP
# coded 1..4, soupany = soupfreq > 0.
# PCOR: polycor's polychor(ML = TRUE); the same likelihood written out with pbivnorm and
# maximised here in the parameters (b1, b2, mu1(1..4), mu2(1), rho), with the inverse of the
# outer products of the rows' scores (numDeriv's jacobian); Log-L(0) as the sum of the two
# intercept-only polr fits. rho is tanh(theta) while optim searches. The bivariate ordered and recursive semi-ordered fits: the same
# likelihood with regressors, maximised with optim (BFGS, analytic-free, tight tolerance)
# and polished by Newton steps on numDeriv's gradient.
suppressMessages({
  library(ordinal); library(polycor); library(pbivnorm); library(MASS); library(numDeriv)
})
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_bivariate_ordered_oracle.R with", R.version.string, "\n")

data(soup)
d <- data.frame(sureness = as.numeric(soup$SURENESS) - 1,
                soupfreq = as.numeric(soup$SOUPFREQ) - 1,
                female = as.numeric(soup$GENDER == "Female"),
                agegroup = as.numeric(soup$AGEGROUP))
d <- d[complete.cases(d), ]
d$soupany <- as.numeric(d$soupfreq > 0)
write.csv(d, "soup_ordered.csv", row.names = seq_len(nrow(d)))
N <- nrow(d)

F2 <- function(x, y, r) pbivnorm(x, y, rep(r, length(x)))
# Rows' log likelihoods at p = (b1, b2, mu1, mu2, rho); X1, X2 the regressor matrices.
rowll <- function(p, y1, y2, X1, X2) {
  K1 <- ncol(X1); K2 <- ncol(X2); J1 <- max(y1); J2 <- max(y2)
  b1 <- p[1:K1]; b2 <- p[K1 + 1:K2]
  mu1 <- p[K1 + K2 + seq_len(J1 - 1)]; mu2 <- p[K1 + K2 + J1 - 1 + seq_len(J2 - 1)]
  r <- p[length(p)]
  T1 <- c(-100, 0, mu1, 100); T2 <- c(-100, 0, mu2, 100)
  a1 <- drop(X1 %*% b1); a2 <- drop(X2 %*% b2)
  u1 <- T1[y1 + 2] - a1; l1 <- T1[y1 + 1] - a1
  u2 <- T2[y2 + 2] - a2; l2 <- T2[y2 + 1] - a2
  P <- F2(u1, u2, r) - F2(u1, l2, r) - F2(l1, u2, r) + F2(l1, l2, r)
  log(pmax(P, 1e-20))
}
fit <- function(start, y1, y2, X1, X2) {
  f <- function(p) -sum(rowll(p, y1, y2, X1, X2))
  n <- length(start)
  ft <- function(q) f(c(q[-n], tanh(q[n])))
  o <- optim(c(start[-n], atanh(start[n])), ft, method = "BFGS",
             control = list(reltol = 1e-15, maxit = 1000))
  p <- c(o$par[-n], tanh(o$par[n]))
  for (i in 1:5) p <- p - solve(hessian(f, p), grad(f, p))
  G <- jacobian(function(q) rowll(q, y1, y2, X1, X2), p)
  list(b = p, logl = -f(p), V = solve(crossprod(G)))
}
start_for <- function(y, K, J) {
  cum <- cumsum(table(factor(y, levels = 0:J))) / length(y)
  b0 <- qnorm(1 - cum[1])
  list(b = c(b0, rep(0, K - 1)), mu = qnorm(cum[2:J]) + b0)
}

# ---- PCOR ----
pc <- polychor(d$sureness, d$soupfreq, ML = TRUE, std.err = TRUE)
out("pcor.polychor.rho", pc$rho)
out("pcor.polychor.cuts1", pc$row.cuts)
out("pcor.polychor.cuts2", pc$col.cuts)
one <- matrix(1, N, 1)
s1 <- start_for(d$sureness, 1, 5); s2 <- start_for(d$soupfreq, 1, 2)
pf <- fit(c(s1$b, s2$b, s1$mu[-5], s2$mu[-2], 0), d$sureness, d$soupfreq, one, one)
out("pcor.b", pf$b)
out("pcor.logl", pf$logl)
keep <- c(1, 2, length(pf$b))
out("pcor.V3", pf$V[keep, keep])
l0 <- logLik(polr(factor(sureness) ~ 1, data = d, method = "probit")) +
  logLik(polr(factor(soupfreq) ~ 1, data = d, method = "probit"))
out("pcor.logl0", l0)
out("pcor.logl0.start", sum(rowll(c(s1$b, s2$b, s1$mu[-5], s2$mu[-2], 0), d$sureness,
                                 d$soupfreq, one, one)))

# ---- the bivariate ordered probit ----
X <- cbind(1, d$female, d$agegroup)
bf <- fit(c(s1$b, 0, 0, s2$b, 0, 0, s1$mu[-5], s2$mu[-2], 0), d$sureness, d$soupfreq, X, X)
out("biv.b", bf$b)
out("biv.logl", bf$logl)
out("biv.se", sqrt(diag(bf$V)))
out("biv.logl0", sum(rowll(c(s1$b, 0, 0, s2$b, 0, 0, s1$mu[-5], s2$mu[-2], 0), d$sureness,
                          d$soupfreq, X, X)))

# ---- the recursive semi-ordered probit: soupany in the first equation ----
Xr <- cbind(1, d$female, d$agegroup, d$soupany)
sa <- start_for(d$soupany, 3, 1)
rf <- fit(c(s1$b, 0, 0, 0, sa$b, s1$mu[-5], 0), d$sureness, d$soupany, Xr, X)
out("rec.b", rf$b)
out("rec.logl", rf$logl)
out("rec.se", sqrt(diag(rf$V)))

# ---- the predicted joint frequencies of the bivariate fit: sums of cell probabilities ----
cellP <- function(p, j1, j2, X1, X2, J1, J2) {
  K1 <- ncol(X1); K2 <- ncol(X2)
  mu1 <- p[K1 + K2 + seq_len(J1 - 1)]; mu2 <- p[K1 + K2 + J1 - 1 + seq_len(J2 - 1)]
  r <- p[length(p)]
  T1 <- c(-100, 0, mu1, 100); T2 <- c(-100, 0, mu2, 100)
  a1 <- drop(X1 %*% p[1:K1]); a2 <- drop(X2 %*% p[K1 + 1:K2])
  u1 <- T1[j1 + 2] - a1; l1 <- T1[j1 + 1] - a1; u2 <- T2[j2 + 2] - a2; l2 <- T2[j2 + 1] - a2
  F2(u1, u2, r) - F2(u1, l2, r) - F2(l1, u2, r) + F2(l1, l2, r)
}
freq <- sapply(0:2, function(j2) sapply(0:5, function(j1) sum(cellP(bf$b, j1, j2, X, X, 5, 2))))
out("biv.freq", t(freq))

# ---- each row's predictions at the bivariate estimates: the first most probable cell (y1
# outer, y2 inner, cells floored at 1e-20), its probability and that of the observed cell ----
cells <- list()
for (j1 in 0:5) for (j2 in 0:2)
  cells[[length(cells) + 1]] <- list(j1 = j1, j2 = j2,
                                     p = pmax(cellP(bf$b, j1, j2, X, X, 5, 2), 1e-20))
best <- cells[[1]]$p; b1 <- rep(0, nrow(d)); b2 <- rep(0, nrow(d))
pact <- rep(0, nrow(d))
for (cl in cells) {
  up <- cl$p > best
  best[up] <- cl$p[up]; b1[up] <- cl$j1; b2[up] <- cl$j2
  here <- d$sureness == cl$j1 & d$soupfreq == cl$j2
  pact[here] <- cl$p[here]
}
write.csv(data.frame(pred1 = b1, pred2 = b2, ppred = signif(best, 15), pact = signif(pact, 15)),
          "soup_ordered_predictions.csv", row.names = seq_len(nrow(d)))
