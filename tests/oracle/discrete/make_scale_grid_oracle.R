# Reference values for the ;SCALE grid of the choice model: the conditional logit of
# Rhs=gcost,wait;Rh2=one on travelmode.csv with air's gcost multiplied by each point of the
# grid 0.5,2,5,3 (first sweep of 5 points, refinement of 3 points between the neighbours of the
# best), the log likelihood written out here with its analytic gradient and maximised by optim
# (BFGS, reltol 1e-14) then Newton steps. Run from this folder: Rscript make_scale_grid_oracle.R
# (writes scale_grid_reference.txt).
options(digits = 17)
tm <- read.csv("travelmode.csv")
n <- nrow(tm) / 4
idx <- function(a) seq(a, nrow(tm), by = 4)
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
design <- function(g) lapply(1:4, function(a) {
  r <- idx(a)
  cbind(tm$gcost[r] * (if (a == 1) g else 1), tm$wait[r],
        as.numeric(a == 1), as.numeric(a == 2), as.numeric(a == 3))
})
fit <- function(g) {
  X <- design(g)
  f <- function(b) {
    u <- sapply(X, function(x) x %*% b)
    m <- apply(u, 1, max)
    -sum(rowSums(Y * u) - (m + log(rowSums(exp(u - m)))))
  }
  gr <- function(b) {
    u <- sapply(X, function(x) x %*% b)
    p <- exp(u - apply(u, 1, max)); p <- p / rowSums(p)
    -Reduce(`+`, lapply(1:4, function(a) colSums(X[[a]] * (Y[, a] - p[, a]))))
  }
  hs <- function(b) {
    u <- sapply(X, function(x) x %*% b)
    p <- exp(u - apply(u, 1, max)); p <- p / rowSums(p)
    xb <- Reduce(`+`, lapply(1:4, function(a) X[[a]] * p[, a]))
    Reduce(`+`, lapply(1:4, function(a) { d <- X[[a]] - xb; crossprod(d * p[, a], d) }))
  }
  o <- optim(rep(0, 5), f, gr, method = "BFGS", control = list(reltol = 1e-14, maxit = 1000))
  b <- o$par
  for (i in 1:5) b <- b - solve(hs(b), gr(b))
  list(b = b, logl = -f(b), se = sqrt(diag(solve(hs(b)))))
}
lo <- 0.5; hi <- 2; p1 <- 5; p2 <- 3
sweep <- lo + (0:(p1 - 1)) * (hi - lo) / (p1 - 1)
ll <- sapply(sweep, function(g) fit(g)$logl)
best <- which.max(ll)
a <- if (best == 1) lo else sweep[best - 1]
z <- if (best == p1) hi else sweep[best + 1]
refine <- a + (0:(p2 - 1)) * (z - a) / (p2 - 1)
ll2 <- sapply(refine, function(g) fit(g)$logl)
points <- c(sweep, refine); lls <- c(ll, ll2)
g <- points[which.max(lls)]
r <- fit(g)
out <- file("scale_grid_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor), out)
put("grid.points", points); put("grid.logl", lls); put("grid.best", g)
put("grid.b", r$b); put("grid.se", r$se); put("grid.logl_best", r$logl)
close(out)
