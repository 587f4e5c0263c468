# A seeded fixture for MIMIC's set-up checks: 2000 rows of two causes x1, x2 and indicators of
# every kind driven by a latent variable (yp, yl binary, yr continuous, yc a count, yt censored
# at 0), and yrare, a binary with a single 1 (mean 0.0005).
# Writes mimic_indicators.csv. Run: Rscript make_mimic_fixture.R (from this folder).
set.seed(20261215)
n <- 2000
x1 <- rnorm(n); x2 <- runif(n)
z <- 0.6 * x1 - 0.4 * x2 + rnorm(n)
d <- data.frame(x1 = round(x1, 6), x2 = round(x2, 6),
                yp = as.integer(z + rnorm(n) > 0), yl = as.integer(z + rlogis(n) > 0.3),
                yr = round(1 + z + rnorm(n), 6), yc = rpois(n, exp(0.2 + 0.3 * z)),
                yt = round(pmax(0, z + rnorm(n)), 6), yrare = c(1, rep(0, n - 1)))
write.csv(d, "mimic_indicators.csv", row.names = FALSE, quote = FALSE)

# The start values of MIMIC;Lhs=yp,yl,yr;Rhs=one,x1,x2;Model=P,L,R (per indicator: constant,
# loading 1, third parameter; the causes at 0; the last at 0.00001): probit qnorm(mean), logit
# log(mean/(1 - mean)), linear mean/sd and log(1/sd). Writes mimic_reference.txt.
m <- colMeans(d); s <- sapply(d, sd)
start <- c(qnorm(m[["yp"]]), 1, 1, log(m[["yl"]] / (1 - m[["yl"]])), 1, 1,
           m[["yr"]] / s[["yr"]], 1, log(1 / s[["yr"]]), 0, 0, 0.00001)
writeLines(paste("mimic_start", paste(sprintf("%.12g", start), collapse = " ")),
           "mimic_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "mimic_reference.txt"; h <- c("# made by tests/oracle/limited/make_mimic_fixture.R with R 4.2.2 (base R)", "# A seeded fixture for MIMIC's set-up checks: 2000 rows of two causes x1, x2 and indicators of"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
