# Reference values for the nested logit (VOSKAR ;Tree=...) tests: the log likelihood of the
# two-level tree fly(air),ground(train,bus,car) on travelmode.csv written out in its three
# random-utility forms, maximised with optim (BFGS, reltol 1e-14) and polished by Newton steps
# on numDeriv's gradient and Hessian; standard errors from numDeriv's Hessian; derived rows by
# the delta method; the LM statistic at the multinomial logit start from the scores' outer
# products, and the robust and choice-based (sandwich) standard errors. Run from this folder:
# Rscript make_nested_oracle.R (writes nested_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
tm <- read.csv("travelmode.csv")
n <- nrow(tm) / 4
idx <- function(a) seq(a, nrow(tm), by = 4)  # rows of alternative a (air, train, bus, car)
X <- lapply(1:4, function(a) {
  r <- idx(a)
  cbind(tm$gcost[r], tm$wait[r], as.numeric(a == 1), as.numeric(a == 2), as.numeric(a == 3))
})
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
income <- tm$income[idx(1)]  # the branch attribute of fly comes from air's row
lse <- function(m) { mx <- apply(m, 1, max); mx + log(rowSums(exp(m - mx))) }

# theta = (b(5), [bf], iv_fly, iv_ground); form 0, 1 or 2; with_bf: U(fly)=bf*income.
loglik_rows <- function(theta, form, with_bf) {
  b <- theta[1:5]
  bf <- if (with_bf) theta[6] else 0
  o <- if (with_bf) 6 else 5
  lf <- theta[o + 1]; lg <- theta[o + 2]
  u <- sapply(1:4, function(a) X[[a]] %*% b)
  A <- cbind(bf * income, 0)
  lam <- c(lf, lg)
  sc <- if (form == 2) cbind(lf, lg, lg, lg) else matrix(1, 1, 4)
  su <- sweep(u, 2, as.vector(sc), "*")
  ivf <- su[, 1]
  ivg <- lse(su[, 2:4, drop = FALSE])
  iv <- cbind(ivf, ivg)
  Tb <- if (form == 0) sweep(iv, 2, lam, "*") + A
        else if (form == 1) sweep(iv + A, 2, lam, "*")
        else A + sweep(iv, 2, lam, "/")
  iv0 <- lse(Tb)
  branch <- c(1, 2, 2, 2)
  lp <- sapply(1:4, function(a) su[, a] - iv[, branch[a]] + Tb[, branch[a]] - iv0)
  rowSums(Y * lp)
}
fit <- function(free, fill, form, with_bf, start) {
  f <- function(p) -sum(loglik_rows(fill(p), form, with_bf))
  o <- optim(start, f, gr = function(p) grad(f, p), method = "BFGS",
             control = list(reltol = 1e-14, maxit = 5000))
  p <- o$par
  for (i in 1:4) p <- p - solve(hessian(f, p), grad(f, p))
  H <- hessian(f, p)
  list(b = p, logl = -f(p), V = solve(H))
}
out <- file("nested_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "numDeriv",
                 packageDescription("numDeriv")$Version), out)
mnl <- c(-0.01578374520719306, -0.097090522952980568, 5.7763588750150063, 3.9230012362731039,
         3.2107347114919236)
gs <- 1.2825498

# Form 0, Rhs=one,gcost,wait: b, tau(fly), tau(ground).
r <- fit(7, identity, 0, FALSE, c(mnl, 1, 1))
put("f0.b", r$b); put("f0.se", sqrt(diag(r$V))); put("f0.logl", r$logl)
# ;Robust: V G V with G the outer products of the situations' scores at the estimates.
S0 <- jacobian(function(p) loglik_rows(p, 0, FALSE), r$b)
put("f0.robust_se", sqrt(diag(r$V %*% crossprod(S0) %*% r$V)))
# Choice-based sampling weights .14,.13,.09,.64: each situation weighs w(chosen)/share(chosen);
# V = H^-1 G H^-1 with H the weighted Hessian and G = sum c_i s_i s_i' (s_i its score).
share <- colSums(Y) / n
cw <- as.vector(Y %*% (c(.14, .13, .09, .64) / share))
fw <- function(p) -sum(cw * loglik_rows(p, 0, FALSE))
o <- optim(c(mnl, 1, 1), fw, gr = function(p) grad(fw, p), method = "BFGS",
           control = list(reltol = 1e-14, maxit = 5000))
pw <- o$par
for (i in 1:4) pw <- pw - solve(hessian(fw, pw), grad(fw, pw))
Hw <- solve(hessian(fw, pw))
Sw <- jacobian(function(p) loglik_rows(p, 0, FALSE), pw)
put("cbs.b", pw); put("cbs.logl", -fw(pw))
put("cbs.se", sqrt(diag(Hw %*% crossprod(Sw * sqrt(cw)) %*% Hw)))
# ;IVSET:(fly,ground)=0.8: one shared tau.
r <- fit(6, function(p) c(p, p[6]), 0, FALSE, c(mnl, 0.8))
put("ivset.b", r$b); put("ivset.se", sqrt(diag(r$V))); put("ivset.logl", r$logl)
# RU1 with U(fly)=bf*income: b, bf, lambda(fly), lambda(ground); derived 1.2825498/lambda.
r <- fit(8, identity, 1, TRUE, c(mnl, 0, 1, 1))
put("f1m.b", r$b); put("f1m.se", sqrt(diag(r$V))); put("f1m.logl", r$logl)
put("f1m.sd", gs / r$b[7:8]); put("f1m.sdse", gs / r$b[7:8]^2 * sqrt(diag(r$V))[7:8])
# RU2: mu(fly) fixed at 1 (one alternative); b, mu(ground); derived (one limb) 1.2825498*mu.
r <- fit(6, function(p) c(p[1:5], 1, p[6]), 2, FALSE, c(mnl, 1))
put("f2.b", r$b); put("f2.se", sqrt(diag(r$V))); put("f2.logl", r$logl)
put("f2.sd", gs * c(1, r$b[6])); put("f2.sdse", gs * c(0, sqrt(r$V[6, 6])))
# RU2 with U(fly)=bf*income.
r <- fit(7, function(p) c(p[1:6], 1, p[7]), 2, TRUE, c(mnl, 0, 1))
put("f2m.b", r$b); put("f2m.se", sqrt(diag(r$V))); put("f2m.logl", r$logl)
# The start-value fit's branch level: a logit of fly against ground with U(fly)=bf*income.
fly <- Y[, 1]
gl <- glm(fly ~ 0 + income, family = binomial)
put("lvl.bf", coef(gl)); put("lvl.logl", as.numeric(logLik(gl)))
# All IVs at 1 in form 0 is the conditional logit.
put("mnl.logl", sum(loglik_rows(c(mnl, 1, 1), 0, FALSE)))
# ;MAXIT=0 in form 0: the scores at the multinomial logit start, their outer products, LM.
p0 <- c(mnl, 1, 1)
S <- jacobian(function(p) loglik_rows(p, 0, FALSE), p0)
g <- colSums(S)
B <- crossprod(S)
put("lm.stat", drop(t(g) %*% solve(B, g)))
put("lm.se", sqrt(diag(solve(B))))
close(out)
