# The data of tests/scripts/bivariate_treatment.tbk and the values its output must show.
# Run (in this folder): Rscript make_bivariate_treatment_script.R
# (writes ../../scripts/bivariate_treatment.csv; prints the reference values, which the
# script's header repeats).
# 400 simulated rows: x1, x2 standard normal; d = 1[0.2 + 0.3 x1 + 0.8 x2 + u > 0] the
# treatment, y = 1[-0.3 + 0.6 x1 + 0.7 d + e > 0] the outcome, corr(u, e) = 0.4. The
# recursive bivariate probit (d on one, x1, x2; y on one, x1, d) is fitted by maximising the
# likelihood written out with pbivnorm; the errors are the inverse outer products of the rows'
# scores (numDeriv), carried to rho. ATE = mean of Phi(v + delta) - Phi(v), ATET the same over
# the treated, and the treatment model's ATET the mean over the treated of
# [Phi2(w, v + delta; rho) - Phi2(w, v; rho)] / Phi(w); their errors sqrt(g' V g).
suppressMessages({ library(pbivnorm); library(numDeriv) })
set.seed(9031)
n <- 400
x1 <- round(rnorm(n), 4); x2 <- round(rnorm(n), 4)
u <- rnorm(n); e <- 0.4 * u + sqrt(1 - 0.16) * rnorm(n)
d <- as.numeric(0.2 + 0.3 * x1 + 0.8 * x2 + u > 0)
y <- as.numeric(-0.3 + 0.6 * x1 + 0.7 * d + e > 0)
write.csv(data.frame(y = y, d = d, x1 = x1, x2 = x2), "../../scripts/bivariate_treatment.csv",
          row.names = FALSE, quote = FALSE)
X1 <- cbind(1, x1, x2); X2 <- cbind(1, x1, d)
P2 <- function(a, b, r) pbivnorm(a, b, rep_len(r, length(a)))
row_ll <- function(p) {
  w <- drop(X1 %*% p[1:3]); v <- drop(X2 %*% p[4:6]); r <- p[7]
  q1 <- 2 * d - 1; q2 <- 2 * y - 1
  log(P2(q1 * w, q2 * v, q1 * q2 * r))
}
f <- function(t) -sum(row_ll(c(t[1:6], tanh(t[7] / 2))))
o <- optim(c(0, 0, 0, 0, 0, 0, 0), f, method = "BFGS",
           control = list(maxit = 2000, reltol = 1e-15))
t <- o$par
for (it in 1:6) t <- t - solve(hessian(f, t), grad(f, t))
b <- c(t[1:6], tanh(t[7] / 2))
V <- solve(crossprod(jacobian(row_ll, b)))
cat("b", formatC(b, digits = 8, format = "f"), "\n")
cat("se", formatC(sqrt(diag(V)), digits = 8, format = "f"), "\n")
cat("logl", formatC(sum(row_ll(b)), digits = 6, format = "f"), "\n")
average <- function(p, treated_form, on_treated) {
  w <- drop(X1 %*% p[1:3]); v <- p[4] + p[5] * x1; g <- p[6]; r <- p[7]
  te <- if (treated_form) (P2(w, v + g, r) - P2(w, v, r)) / pnorm(w) else pnorm(v + g) - pnorm(v)
  if (on_treated) mean(te[d == 1]) else mean(te)
}
for (case in list(list("ATE", FALSE, FALSE), list("ATET (recursive)", FALSE, TRUE),
                  list("ATET (treatment model)", TRUE, TRUE))) {
  m <- average(b, case[[2]], case[[3]])
  g <- grad(function(p) average(p, case[[2]], case[[3]]), b)
  cat(case[[1]], formatC(c(m, sqrt(drop(t(g) %*% V %*% g))), digits = 6, format = "f"), "\n")
}
# The mean probability of the observed pair (;Prob=) and the share of rows whose predicted pair
# (the cell of largest probability; ;Res= and ;Keep=) is the observed one.
w <- drop(X1 %*% b[1:3]); v <- drop(X2 %*% b[4:6])
cells <- cbind(P2(-w, -v, b[7]), P2(-w, v, -b[7]), P2(w, -v, -b[7]), P2(w, v, b[7]))
observed <- 1 + 2 * d + y
cat("mean Pr[observed pair]", formatC(mean(cells[cbind(1:n, observed)]), digits = 6, format = "f"),
    "\n")
cat("share predicted", mean(max.col(cells, ties.method = "first") == observed), "\n")
