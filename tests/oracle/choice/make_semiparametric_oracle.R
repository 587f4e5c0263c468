# Reference values of SEMIPARAMETRIC, the kernel binary choice model (model code 29):
# P_i = sum_j y_j k((x_i - x_j)'b / h) / sum_j k((x_i - x_j)'b / h), k the logistic (or normal)
# distribution function, the observation's own term included (k(0) = 1/2), h = N^(-1/6).
# Run: Rscript make_semiparametric_oracle.R > semiparametric_reference.txt
# Writes swiss1000.csv: 1,000 rows drawn (with replacement, fixed seed) from AER SwissLabor:
# participation (0/1), age, youngkids, education. The coefficient of education (the last
# regressor) is fixed at 1; the other two are R's maximisation of the kernel likelihood from
# the least-squares start (lm without a constant), as the engine starts.
suppressMessages({ library(AER); library(numDeriv) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_semiparametric_oracle.R with", R.version.string, "\n")
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
data("SwissLabor")
set.seed(1000)
d <- SwissLabor[sample(nrow(SwissLabor), 1000, replace = TRUE), ]
y <- as.numeric(d$participation == "yes")
X <- cbind(d$age, d$youngkids, d$education)
write.csv(data.frame(PART = y, AGE = d$age, KIDS = d$youngkids, EDUC = d$education),
          file.path(here, "swiss1000.csv"))
N <- nrow(X); h <- N^(-1/6)
out("semi.h", h)
ll <- function(b2, cdf) {
  v <- drop(X %*% c(b2, 1))
  K <- cdf(outer(v, v, "-") / h)
  P <- drop(K %*% y) / rowSums(K)
  sum(y * log(P) + (1 - y) * log(1 - P))
}
ls <- coef(lm(y ~ 0 + X))
out("semi.ls", ls)
for (k in list(list("logistic", plogis), list("normal", pnorm))) {
  f <- function(b) -ll(b, k[[2]])
  o <- optim(ls[1:2], f, method = "BFGS", control = list(reltol = 1e-15, maxit = 1000))
  b <- o$par
  for (it in 1:6) b <- b - solve(hessian(f, b), grad(f, b))
  out(paste0("semi.", k[[1]], ".b"), c(b, 1))
  out(paste0("semi.", k[[1]], ".logl"), -f(b))
  out(paste0("semi.", k[[1]], ".grad"), grad(f, b))
  if (k[[1]] == "logistic") {
    v <- drop(X %*% c(b, 1))
    K <- plogis(outer(v, v, "-") / h)
    out("semi.logistic.p.head", (drop(K %*% y) / rowSums(K))[1:10])
  }
}
