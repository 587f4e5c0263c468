# The fixture of the simulated choices: 400 situations of two alternatives, the first with a
# systematic utility 10 above the second's (column u), and an attribute x of standard normal
# draws. Run from this folder: Rscript make_two_utilities.R (writes two_utilities.csv).
set.seed(20261214)
n <- 400
x <- round(rnorm(2 * n), 4)
alt <- rep(1:2, n)
u <- ifelse(alt == 1, 10, 0) + 0.5 * x
write.csv(data.frame(id = rep(1:n, each = 2), alt = alt, u = u, x = x), "two_utilities.csv",
          row.names = FALSE)
