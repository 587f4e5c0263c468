# Reference values for the step-hazard form of SURVIVAL (three left-hand variables: the log
# record end time, the status and the count of an individual's records in its first row;
# tests/engine/duration/survival_more_test.cpp and tests/scripts/survival_more.tbk) on the
# survival package's heart data written by make_tvc_oracle.R (nrec the count of records): each person's records (start,
# stop] with age, surgery and transplant. The record likelihood is written out here: -l_r =
# ln S(t_(r-1)) - ln S(t_r), and on a failure's last record minus the log hazard at its end,
# with lambda = exp(b'x) of the record's covariates and P = 1/sigma; maximised by optim and
# polished by Newton steps. Reported: -b, then theta (gamma heterogeneity), then sigma; the
# standard errors from the inverse of the sum of the records' score outer products.
# Run from this folder: Rscript make_step_hazard_oracle.R
suppressMessages(library(numDeriv))
h <- read.csv("heart.csv")
t1 <- h$stop; t0 <- h$start
last <- c(h$id[-1] != h$id[-nrow(h)], TRUE)
X <- cbind(1, h$age, h$surgery, h$transplant)
out <- file("step_hazard_reference.txt", "w")
writeLines(sprintf("# made by tests/oracle/duration/make_step_hazard_oracle.R with %s",
                   R.version.string), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
haz <- last & h$event > 0.5
rec_ll <- function(type, beta, P, theta = 0) {
  a <- pmin(drop(X %*% beta), 30); lam <- exp(a)
  u1 <- (lam * t1)^P; u0 <- ifelse(t0 > 0, (lam * t0)^P, 0)
  if (type == "weibull" || type == "exponential") {
    -(u1 - u0) + haz * (log(P) + P * a + (P - 1) * log(t1))
  } else if (type == "het") {
    A1 <- theta * u1 + 1; A0 <- theta * u0 + 1
    -(log(A1) - log(A0)) / theta + haz * (log(P) + log(u1) - log(A1) - log(t1))
  } else {
    A1 <- u1 + 1; A0 <- u0 + 1
    -(log(A1) - log(A0)) + haz * (log(P) + log(u1) - log(A1) - log(t1))
  }
}
fit <- function(type, unpack, start) {
  nll <- function(th) { p <- unpack(th); -sum(rec_ll(type, p$beta, p$P, p$theta)) }
  o <- optim(start, nll, method = "BFGS", control = list(maxit = 5000, reltol = 1e-15))
  th <- o$par
  for (k in 1:8) th <- th - solve(hessian(nll, th), grad(nll, th))
  J <- jacobian(function(t) { p <- unpack(t); rec_ll(type, p$beta, p$P, p$theta) }, th)
  V <- solve(crossprod(J))
  k <- length(th)
  put(paste0(type, ".b"), c(-th[1:4], th[-(1:4)]))
  put(paste0(type, ".se"), sqrt(diag(V)))
  put(paste0(type, ".logl"), -nll(th))
}
st <- c(-6, 0.03, -0.6, 0)
fit("weibull", function(t) list(beta = t[1:4], P = 1 / t[5], theta = 0), c(st, 1.5))
fit("logistic", function(t) list(beta = t[1:4], P = 1 / t[5], theta = 0), c(st, 1.2))
fit("exponential", function(t) list(beta = t[1:4], P = 1, theta = 0), st)
fit("het", function(t) list(beta = t[1:4], P = 1 / t[6], theta = t[5]), c(st, 0.5, 1.5))
# Under SKIP, after REJECT;id>95: age missing in rows 6 (person 4's second record) and 13
# (person 10's first), surgery in row 8 (person 6's only record). A record with missing data
# ends its person's usable history: that record and the later ones of the run are not used, and
# a run cut short has no hazard term. Persons 96 to 103 are out of the sample.
keep <- h$id <= 95
cut <- rep(FALSE, nrow(h))
for (r in c(6, 13, 8)) cut <- cut | (h$id == h$id[r] & seq_len(nrow(h)) >= r)
used <- keep & !cut
haz <- last & h$event > 0.5 & !(h$id %in% h$id[cut])
all_h <- h; all_X <- X; all_t0 <- t0; all_t1 <- t1
h <- all_h[used, ]; X <- all_X[used, ]; t0 <- all_t0[used]; t1 <- all_t1[used]; haz <- haz[used]
fit_skip <- function() {
  unpack <- function(t) list(beta = t[1:4], P = 1 / t[5], theta = 0)
  nll <- function(th) { p <- unpack(th); -sum(rec_ll("weibull", p$beta, p$P)) }
  o <- optim(c(st, 1.5), nll, method = "BFGS", control = list(maxit = 5000, reltol = 1e-15))
  th <- o$par
  for (k in 1:8) th <- th - solve(hessian(nll, th), grad(nll, th))
  J <- jacobian(function(t) { p <- unpack(t); rec_ll("weibull", p$beta, p$P) }, th)
  put("skip.b", c(-th[1:4], th[5]))
  put("skip.se", sqrt(diag(solve(crossprod(J)))))
  put("skip.logl", -nll(th))
  put("skip.records", sum(used))
}
fit_skip()
close(out)
