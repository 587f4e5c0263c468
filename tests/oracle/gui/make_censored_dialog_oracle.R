# The truncated regression the TRUNCATION dialog composes (TRUNCATION;Lhs=MPG;Rhs=ONE,WT;
# Limit=12$ on mtcars, truncated below at 12), fitted by maximising the truncated normal
# likelihood with optim; writes censored_dialog_reference.txt (coefficients, sigma, log
# likelihood, standard errors from the numerical Hessian) beside this script.
d <- read.csv(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE),
                                                         value = TRUE))), "../datafiles/mtcars.csv"))
d <- d[d$mpg > 12, ]
X <- cbind(1, d$wt)
y <- d$mpg
nll <- function(p) {
  b <- p[1:2]; s <- p[3]
  m <- X %*% b
  -sum(dnorm(y, m, s, log = TRUE) - pnorm((m - 12) / s, log.p = TRUE))
}
start <- c(coef(lm(y ~ d$wt)), sd(y))
fit <- optim(start, nll, method = "BFGS", hessian = TRUE, control = list(reltol = 1e-14))
se <- sqrt(diag(solve(fit$hessian)))
out <- file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))),
                 "censored_dialog_reference.txt")
writeLines(c(sprintf("truncation.b %.10g %.10g %.10g", fit$par[1], fit$par[2], fit$par[3]),
             sprintf("truncation.se %.10g %.10g %.10g", se[1], se[2], se[3]),
             sprintf("truncation.logl %.10g", -fit$value), sprintf("truncation.n %d", nrow(d))),
           out)

# The file opens with the line saying how it was made.
local({f <- "censored_dialog_reference.txt"; h <- c("# made by tests/oracle/gui/make_censored_dialog_oracle.R with R 4.2.2 (base R)", "# The truncated regression the TRUNCATION dialog composes (TRUNCATION;Lhs=MPG;Rhs=ONE,WT;"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
