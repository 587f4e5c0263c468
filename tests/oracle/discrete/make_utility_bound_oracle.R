# Reference values for the bound on the choice utilities: the conditional logit log likelihood
# on travelmode.csv at the coefficient 0.5 on gcost (no constants), each utility taken from the
# largest of its situation and the difference held at -B or above before it is exponentiated,
# for the bounds B = 20 and B = 100 (the second leaves the log likelihood exact here). Written
# out here in base R. Run from this folder: Rscript make_utility_bound_oracle.R (writes
# utility_bound_reference.txt).
options(digits = 17)
tm <- read.csv("travelmode.csv")
n <- nrow(tm) / 4
idx <- function(a) seq(a, nrow(tm), by = 4)
gc <- sapply(1:4, function(a) tm$gcost[idx(a)])
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
logl <- function(b, B) {
  v <- b * gc
  u <- pmax(v - apply(v, 1, max), -B)
  sum(rowSums(Y * u) - log(rowSums(exp(u))))
}
out <- file("utility_bound_reference.txt", "w")
writeLines(paste("# R", R.version$major, R.version$minor,
                 "base; make_utility_bound_oracle.R; travelmode.csv"), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
put("logl.bound20", logl(0.5, 20))
put("logl.bound100", logl(0.5, 100))
close(out)
