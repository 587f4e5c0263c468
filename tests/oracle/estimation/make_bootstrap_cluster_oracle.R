# Reference values for the bootstrap of a clustered regression: REGRESS;Lhs=mpg;Rhs=one,wt,hp;
# Cluster=cyl$ under EXECUTE;N=20;Bootstrap=B$ with seed 2024. The bootstrap covariance is that
# of the 20 replicate estimates alone (no cluster correction on top), computed here by lm on
# the very rows the engine drew.
# Run from this folder: tarbek-run bootstrap_cluster_draws.tbk, then
# Rscript make_bootstrap_cluster_oracle.R (writes bootstrap_cluster_reference.txt; the draw
# files may then be removed).
options(digits = 17)
d <- read.csv("../datafiles/mtcars.csv")
R <- 20
draws <- lapply(seq_len(R), function(r) as.integer(round(scan(sprintf("draw%02d.txt", r),
                                                               quiet = TRUE))))
full <- coef(lm(mpg ~ wt + hp, data = d))
reps <- t(sapply(draws, function(rows) coef(lm(mpg ~ wt + hp, data = d[rows, ]))))
V <- cov(reps)  # (sum b b' - R m m') / (R - 1)
out <- file("bootstrap_cluster_reference.txt", "w")
writeLines(paste("# R", R.version$major, R.version$minor, "lm, cov;", date()), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
for (r in seq_len(R)) put(sprintf("draw_%02d", r), draws[[r]])
put("full_b", full)
put("boot_varb", as.vector(t(V)))
put("boot_se", sqrt(diag(V)))
close(out)
