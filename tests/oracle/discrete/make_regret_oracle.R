# Reference values for the random regret form of the multinomial logit on travelmode.csv:
# Rhs=gcost,wait (regret attributes) and Rh2=one (constants of air, train, bus, entering
# linearly). V_j = A_j - sum over the other modes i and k of ln(1 + exp(b_k (x_ik - x_jk))).
# The log likelihood is written out and maximised by optim (BFGS, reltol 1e-14, numerical
# gradient from numDeriv) and polished by Newton steps on numDeriv's gradient and Hessian.
# Run from this folder: Rscript make_regret_oracle.R (writes regret_reference.txt).
options(digits = 17)
library(numDeriv)
tm <- read.csv("travelmode.csv")
idx <- function(a) seq(a, nrow(tm), by = 4)
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
X <- lapply(1:4, function(a) cbind(tm$gcost[idx(a)], tm$wait[idx(a)]))
ll <- function(th) {
  b <- th[1:2]; asc <- c(th[3:5], 0)
  V <- sapply(1:4, function(j) {
    R <- 0
    for (i in setdiff(1:4, j)) for (k in 1:2) {
      t <- b[k] * (X[[i]][, k] - X[[j]][, k])
      R <- R + ifelse(t > 0, t + log1p(exp(-t)), log1p(exp(t)))
    }
    asc[j] - R
  })
  m <- apply(V, 1, max)
  sum(rowSums(Y * V) - (m + log(rowSums(exp(V - m)))))
}
o <- optim(rep(0, 5), function(p) -ll(p), function(p) -grad(ll, p), method = "BFGS",
           control = list(reltol = 1e-14, maxit = 2000))
b <- o$par
for (i in 1:5) b <- b - solve(hessian(ll, b), grad(ll, b))
out <- file("regret_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor), out)
put("rrm.b", b); put("rrm.logl", ll(b)); put("rrm.grad", grad(ll, b))
close(out)
