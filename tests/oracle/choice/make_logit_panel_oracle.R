# Reference values of LOGIT on panel data (;Pds=): the random-effects logit (;Random) and the
# conditional fixed-effects logit.
# Run: Rscript make_logit_panel_oracle.R > logit_panel_reference.txt
# Writes psid_union.csv (AER PSID7682: 595 individuals x 7 years; union, log wage, experience,
# weeks, south, and TI = 7, a group-size variable) and panel30.csv (a generated 40 x 30 panel).
# Random effects: u_i = sigma v, v with density exp(-v^2)/sqrt(pi), so that sd(u) =
# sigma/sqrt(2); L_i = sum_h w_h/sqrt(pi) prod_t Lambda(q_t (x_t'b + sigma a_h)) with the
# Hermite nodes of statmod::gauss.quad(64) (the rule the default of 40 points installs). b, sd(u), Rho and LogL
# from R's maximisation of that likelihood, checked against ordinal::clmm(link = "logit",
# nAGQ = -64) (a binary outcome is an ordered one with one threshold, -constant). The standard
# errors are the inverse of the sum of the groups' outer products of their scores.
# Fixed effects: survival::clogit(union ~ ... + strata(id)) (exact conditional likelihood).
suppressMessages({ library(AER); library(ordinal); library(statmod); library(numDeriv)
  library(survival) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_logit_panel_oracle.R with", R.version.string, "\n")
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
nq <- 64
gq <- gauss.quad(nq, "hermite")

data("PSID7682")
d <- PSID7682
y <- as.numeric(d$union == "yes")
lwage <- log(d$wage)
X <- cbind(1, lwage, d$experience, d$weeks, as.numeric(d$south == "yes"))
grp <- as.integer(d$id)
write.csv(data.frame(ID = grp, UNION = y, LWAGE = lwage, EXPER = d$experience, WKS = d$weeks,
                     SOUTH = as.numeric(d$south == "yes"), TI = 7),
          file.path(here, "psid_union.csv"), row.names = FALSE)

group_ll <- function(par, X, y, grp) {
  K <- ncol(X); s <- par[K + 1]; q <- 2 * y - 1
  a0 <- drop(X %*% par[1:K])
  lk <- sapply(seq_len(nq), function(k)
    rowsum(plogis(q * (a0 + s * gq$nodes[k]), log.p = TRUE), grp, reorder = FALSE))
  log(drop(exp(lk) %*% gq$weights) / sqrt(pi))
}
fit_re <- function(X, y, grp) {
  f <- function(p) -sum(group_ll(p, X, y, grp))
  p <- c(rep(0, ncol(X)), 0.01 * sqrt(2))
  o <- optim(p, f, method = "BFGS", control = list(maxit = 2000, reltol = 1e-15))
  p <- o$par
  for (it in 1:10) p <- p - solve(hessian(f, p), grad(f, p))
  S <- jacobian(function(q) group_ll(q, X, y, grp), p)
  V <- solve(crossprod(S))
  n <- length(p)
  # sd(u) = sigma/sqrt(2): its variance halved, its covariances scaled by 1/sqrt(2).
  D <- diag(c(rep(1, n - 1), 1 / sqrt(2)))
  list(b = c(p[-n], p[n] / sqrt(2)), V = D %*% V %*% D, logl = -f(p), sigma = p[n],
       logl0 = -f(c(rep(0, n - 1), 0.01 * sqrt(2))))
}
re <- fit_re(X, y, grp)
su <- abs(re$b[6])
rho <- su^2 / (su^2 + 3.289868)
out("re.b", re$b)
out("re.se", sqrt(diag(re$V)))
out("re.logl", re$logl)
out("re.logl0", re$logl0)
out("re.rho", rho)
out("re.varu", 3.289868 * rho / (1 - rho))
# The same model through ordinal::clmm (the binary outcome as ordered; b = -threshold). With
# Rho near 0.96 the 64 fixed nodes do not integrate this likelihood well, and clmm's
# maximum lies elsewhere (or it fails): printed for the record when it ends; the generated
# panel below is the check.
cm <- try(clmm(factor(y) ~ lwage + experience + weeks + south + (1 | id),
               data = data.frame(y, lwage, experience = d$experience, weeks = d$weeks,
                                 south = as.numeric(d$south == "yes"), id = factor(grp)),
               link = "logit", nAGQ = -nq), silent = TRUE)
if (!inherits(cm, "try-error")) {
  out("clmm.b", c(-cm$alpha, cm$beta, sqrt(unlist(VarCorr(cm)))))
  out("clmm.logl", logLik(cm)[1])
}
# The average partial effects of the scaled coefficients b/sqrt(2) (the Part's population
# averaged scale): mean of Lambda'(x'b*) b*.
bs <- re$b[1:5] / sqrt(2)
z <- drop(X %*% bs)
out("re.ape", mean(dlogis(z)) * bs[2:5])

# The distribution of the group sums.
sums <- rowsum(y, grp, reorder = FALSE)
out("sums.count", tabulate(sums + 1, nbins = 8))

# ---- conditional fixed effects ----
# (south hardly varies within an individual: its conditional estimate does not exist, and it
# is left out here.)
cl <- clogit(y ~ lwage + d$experience + d$weeks + strata(grp), method = "exact")
out("fe.b", coef(cl))
out("fe.se", sqrt(diag(vcov(cl))))
out("fe.logl", cl$loglik[2])
out("fe.logl0", cl$loglik[1])
# The groups whose sums are 0 (never) or 7 (always): -1e20 and 1e20 in ALPHAFE.
out("fe.never", sum(sums == 0))
out("fe.always", sum(sums == 7))
# The effects of the others: ln(pbar/(1 - pbar)) - ln(mean exp(x'b)).
Xs <- X[, 2:4]
eb <- exp(drop(Xs %*% coef(cl)))
m <- rowsum(eb, grp, reorder = FALSE) / 7
pb <- sums / 7
alpha <- ifelse(sums == 0, -1e20, ifelse(sums == 7, 1e20, log(pb / (1 - pb)) - log(m)))
out("fe.alpha.head", alpha[1:20])

# ---- a generated 40 x 30 panel (random effects and fixed effects) ----
set.seed(20261214)
G <- 40; T <- 30
id <- rep(1:G, each = T)
x1 <- rnorm(G * T); x2 <- runif(G * T)
u <- rep(rnorm(G, sd = 0.8), each = T)
yy <- as.numeric(runif(G * T) < plogis(-0.3 + 0.7 * x1 - 0.5 * x2 + u))
write.csv(data.frame(ID = id, Y = yy, X1 = x1, X2 = x2), file.path(here, "panel30.csv"),
          row.names = FALSE)
re30 <- fit_re(cbind(1, x1, x2), yy, id)
out("p30.re.b", re30$b)
out("p30.re.se", sqrt(diag(re30$V)))
out("p30.re.logl", re30$logl)
out("p30.re.logl0", re30$logl0)
# (clmm's standard Hermite rule fails here at 64 nodes; its adaptive rule with 25 nodes
# integrates this likelihood to the same digits.)
cm30 <- clmm(factor(yy) ~ x1 + x2 + (1 | id), data = data.frame(yy, x1, x2, id = factor(id)),
             link = "logit", nAGQ = 25)
out("p30.clmm.b", c(-cm30$alpha, cm30$beta, sqrt(unlist(VarCorr(cm30)))))
out("p30.clmm.logl", logLik(cm30)[1])
bs30 <- re30$b[1:3] / sqrt(2)
out("p30.re.ape", mean(dlogis(drop(cbind(1, x1, x2) %*% bs30))) * bs30[2:3])
s30 <- rowsum(yy, id, reorder = FALSE)
out("p30.sums.count", tabulate(s30 + 1, nbins = 31))
cl30 <- clogit(yy ~ x1 + x2 + strata(id), method = "exact")
out("p30.fe.b", coef(cl30))
out("p30.fe.se", sqrt(diag(vcov(cl30))))
out("p30.fe.logl", cl30$loglik[2])
# ;Keep: the group likelihood L_i of the random-effects model at its estimates (every row of
# the group), and the conditional probability of each group's sequence at clogit's b
# (exp(sum_t y_t x_t'b) / e_S, e_S the elementary symmetric sum of exp(x_t'b) over the
# periods), 1 for the groups whose sum is 0 or T.
Lre <- exp(group_ll(c(re30$b[1:3], re30$sigma), cbind(1, x1, x2), yy, id))
out("p30.re.keep.head", Lre[1:8])
bfe <- coef(cl30)
pseq <- sapply(1:G, function(g) {
  r <- id == g; e <- exp(drop(cbind(x1, x2)[r, ] %*% bfe)); S <- sum(yy[r])
  if (S == 0 || S == T) return(1)
  f <- c(1, rep(0, S))
  for (t in seq_along(e)) f[2:(S + 1)] <- f[2:(S + 1)] + e[t] * f[1:S]
  prod(e[yy[r] == 1]) / f[S + 1]
})
out("p30.fe.keep.head", pseq[1:8])
