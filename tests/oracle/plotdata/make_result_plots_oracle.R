# Reference values for the plots of results: the residual plot of REGRESS (residuals(lm) and
# rstandard(lm) on cars), the CUSUM tests (the recursive residuals of strucchange's recresid,
# on Nile and on a simulated regression of 1000 observations, of which the tests use the
# first 800), and DSTAT's normal quantile plot (qnorm on precip).
# Run from the repository root: Rscript tests/oracle/plotdata/make_result_plots_oracle.R
suppressMessages(library(strucchange))
out_dir <- "tests/oracle/plotdata"
write.csv(cars, file.path(out_dir, "cars.csv"), row.names = FALSE)
nile <- data.frame(flow = as.numeric(Nile), year = as.numeric(time(Nile)))
write.csv(nile, file.path(out_dir, "nile.csv"), row.names = FALSE)
set.seed(77)
sim <- data.frame(x = round(rnorm(1000), 4))
sim$y <- round(1 + 2 * sim$x + rnorm(1000), 4)
write.csv(sim, file.path(out_dir, "cusum_sim.csv"), row.names = FALSE)

num <- function(x) paste(format(x, digits = 17), collapse = " ")
lines <- sprintf("# made by tests/oracle/plotdata/make_result_plots_oracle.R with %s, strucchange %s",
                 R.version.string, packageVersion("strucchange"))
put <- function(key, x) lines <<- c(lines, paste(key, num(x)))

# The residual plot.
fit <- lm(dist ~ speed, data = cars)
put("cars.resid", residuals(fit))
put("cars.rstandard", rstandard(fit))
put("cars.mean", mean(residuals(fit)))

# The CUSUM statistics from the recursive residuals w.
cusum <- function(key, w) {
  put(paste0(key, ".w"), w)
  put(paste0(key, ".W"), cumsum(w) / sd(w))
  put(paste0(key, ".S"), cumsum(w^2) / sum(w^2))
}
cusum("nile.one", recresid(flow ~ 1, data = nile))
cusum("nile.trend", recresid(flow ~ year, data = nile))
cusum("nile10.trend", recresid(flow ~ year, data = nile[1:10, ]))
cusum("sim800", recresid(y ~ x, data = sim[1:800, ]))
put("sim.b", coef(lm(y ~ x, data = sim)))

# The normal quantile plot: mean + sd qnorm((r - 0.5) / m) over the sorted values.
p <- sort(unname(precip))
m <- length(p)
put("precip.sorted", p)
put("precip.q", mean(p) + sd(p) * qnorm((seq_len(m) - 0.5) / m))
put("precip.mean", mean(p))
put("precip.sd", sd(p))

writeLines(lines, file.path(out_dir, "result_plots_reference.txt"))
